import { Trash } from "lucide-react";
import type { FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { INITIAL_FOCUS, ModalDialog } from "../components/ModalDialog";
import type { EntryRecord } from "../types/backend";

export interface DeleteTarget {
  paths: string[];
  label: string;
}

export interface FileOpDialogsProps {
  isNativeRw: boolean;
  newFolderOpen: boolean;
  newFolderName: string;
  newFileOpen: boolean;
  newFileName: string;
  renameTarget: EntryRecord | null;
  renameDraft: string;
  deleteTarget: DeleteTarget | null;
  onChangeNewFolderName: (text: string) => void;
  onChangeNewFileName: (text: string) => void;
  onChangeRenameDraft: (text: string) => void;
  onCloseNewFolder: () => void;
  onCloseNewFile: () => void;
  onCloseRename: () => void;
  onCloseDelete: () => void;
  onSubmitNewFolder: () => void;
  onSubmitNewFile: () => void;
  onSubmitRename: () => void;
  onConfirmDelete: () => void;
}

interface NameDialogProps {
  open: boolean;
  title: string;
  formId: string;
  value: string;
  placeholder?: string;
  submitLabel: string;
  onChange: (text: string) => void;
  onClose: () => void;
  onSubmit: () => void;
}

/** One text field in a form whose submit button stands in the footer; a blank name submits nothing. */
function NameDialog({
  open,
  title,
  formId,
  value,
  placeholder,
  submitLabel,
  onChange,
  onClose,
  onSubmit,
}: NameDialogProps) {
  const { t } = useTranslation();
  const blank = value.trim() === "";
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!blank) onSubmit();
  };
  return (
    <ModalDialog
      open={open}
      title={title}
      onClose={onClose}
      footer={
        <>
          <button type="button" className="bw-btn" onClick={onClose}>
            {t("actions.cancel")}
          </button>
          <button type="submit" form={formId} className="bw-btn primary" disabled={blank}>
            {submitLabel}
          </button>
        </>
      }
    >
      <form id={formId} onSubmit={submit}>
        <input
          className="bw-input"
          style={{ width: "100%", height: 36 }}
          value={value}
          placeholder={placeholder}
          aria-label={title}
          onChange={(event) => onChange(event.target.value)}
          {...INITIAL_FOCUS}
        />
      </form>
    </ModalDialog>
  );
}

export function FileOpDialogs(props: FileOpDialogsProps) {
  const { t } = useTranslation();
  const { deleteTarget } = props;
  return (
    <>
      <NameDialog
        open={props.newFolderOpen}
        title={t("finder.newFolder")}
        formId="bw-mkdir-form"
        value={props.newFolderName}
        placeholder={t("finder.folderNamePlaceholder")}
        submitLabel={t("finder.create")}
        onChange={props.onChangeNewFolderName}
        onClose={props.onCloseNewFolder}
        onSubmit={props.onSubmitNewFolder}
      />
      <NameDialog
        open={props.newFileOpen}
        title={t("finder.newFile")}
        formId="bw-mkfile-form"
        value={props.newFileName}
        placeholder={t("finder.fileNamePlaceholder")}
        submitLabel={t("finder.create")}
        onChange={props.onChangeNewFileName}
        onClose={props.onCloseNewFile}
        onSubmit={props.onSubmitNewFile}
      />
      <NameDialog
        open={props.renameTarget !== null}
        title={t("finder.rename")}
        formId="bw-rename-form"
        value={props.renameDraft}
        submitLabel={t("finder.save")}
        onChange={props.onChangeRenameDraft}
        onClose={props.onCloseRename}
        onSubmit={props.onSubmitRename}
      />
      <ModalDialog
        open={deleteTarget !== null}
        title={t("finder.deleteTitle")}
        onClose={props.onCloseDelete}
        footer={
          <>
            <button type="button" className="bw-btn" onClick={props.onCloseDelete} {...INITIAL_FOCUS}>
              {t("actions.cancel")}
            </button>
            <button type="button" className="bw-btn danger" onClick={props.onConfirmDelete}>
              <Trash size={13} />
              {t("finder.delete")}
            </button>
          </>
        }
      >
        <p className="bw-muted" style={{ margin: 0, overflowWrap: "anywhere" }}>
          {deleteTarget &&
            t(props.isNativeRw ? "finder.deleteConfirmNative" : "finder.deleteConfirmOverlay", {
              name: deleteTarget.label,
            })}
        </p>
      </ModalDialog>
    </>
  );
}
