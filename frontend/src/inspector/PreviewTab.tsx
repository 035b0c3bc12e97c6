import { Save, X } from "lucide-react";
import type { KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ModalDialog } from "../components/ModalDialog";
import { formatBytes, formatDate } from "../i18n";
import type { EntryRecord, FilePreview } from "../types/backend";
import { toLf } from "./editorState";

export interface PreviewTabProps {
  entry: EntryRecord;
  preview: FilePreview | null;
  editing: boolean;
  buffer: string;
  saving: boolean;
  lightbox: boolean;
  onBufferChange: (text: string) => void;
  onSave: () => void;
  onCancelEdit: () => void;
  onLightbox: (open: boolean) => void;
}

function Editor({ preview, buffer, saving, onBufferChange, onSave, onCancelEdit }: PreviewTabProps) {
  const { t } = useTranslation();
  const unsaved = buffer !== toLf(preview?.text ?? "");
  const onKeyDown = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "s") {
      event.preventDefault();
      onSave();
    }
  };
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
      <textarea
        className="bw-editor-area"
        value={buffer}
        spellCheck={false}
        aria-label={t("finder.edit")}
        onChange={(event) => onBufferChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <div style={{ display: "flex", gap: 6, alignItems: "center", flexWrap: "wrap" }}>
        <button type="button" className="bw-btn sm primary" disabled={saving} onClick={onSave}>
          <Save size={13} />
          {t("finder.save")} (⌘S)
        </button>
        <button type="button" className="bw-btn sm" onClick={onCancelEdit}>
          <X size={13} />
          {t("actions.cancel")}
        </button>
        {unsaved && <span className="bw-pill accent">{t("finder.unsavedChanges")}</span>}
      </div>
    </div>
  );
}

function ImageLightbox({
  entry,
  dataUrl,
  open,
  onClose,
}: {
  entry: EntryRecord;
  dataUrl: string;
  open: boolean;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <ModalDialog
      open={open}
      title={entry.name}
      onClose={onClose}
      footer={
        <button type="button" className="bw-btn" onClick={onClose}>
          {t("actions.close")}
        </button>
      }
    >
      <img className="bw-lightbox-img" src={dataUrl} alt={entry.name} />
    </ModalDialog>
  );
}

export function PreviewTab(props: PreviewTabProps) {
  const { t, i18n } = useTranslation();
  const { entry, preview, editing, lightbox, onLightbox } = props;
  const lang = i18n.language;
  if (editing) return <Editor {...props} />;

  if (entry.kind === "file" && preview) {
    if (preview.kind === "image" && preview.dataUrl) {
      const dataUrl = preview.dataUrl;
      return (
        <>
          <button
            type="button"
            className="bw-preview-img-btn"
            title={t("finder.zoomImage")}
            onClick={() => onLightbox(true)}
          >
            <img className="bw-preview-img" src={dataUrl} alt={entry.name} />
          </button>
          <ImageLightbox entry={entry} dataUrl={dataUrl} open={lightbox} onClose={() => onLightbox(false)} />
        </>
      );
    }
    if (preview.kind === "text" && preview.text !== null)
      return <pre className="bw-code-box">{preview.text}</pre>;
    return (
      <>
        <span className="bw-muted">
          {t("preview.binaryNotice", {
            shown: formatBytes(preview.previewBytes, lang),
            total: formatBytes(preview.totalSize, lang),
          })}
        </span>
        <pre className="bw-code-box">{preview.hexLines.join("\n")}</pre>
      </>
    );
  }

  return (
    <div className="bw-kv-grid">
      <span className="bw-kv-key">{t("preview.inode")}</span>
      <span className="bw-mono">{entry.inode}</span>
      <span className="bw-kv-key">{t("explorer.colPerms")}</span>
      <span className="bw-mono">{entry.permissions}</span>
      {entry.symlinkTarget && (
        <>
          <span className="bw-kv-key">{t("preview.symlink")}</span>
          <span className="bw-mono">{entry.symlinkTarget}</span>
        </>
      )}
      <span className="bw-kv-key">{t("explorer.colModified")}</span>
      <span>{formatDate(entry.modifiedIso, lang)}</span>
    </div>
  );
}
