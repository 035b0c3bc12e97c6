import { useTranslation } from "react-i18next";
import { INITIAL_FOCUS, ModalDialog } from "../components/ModalDialog";

export interface CloseGuardDialogProps {
  open: boolean;
  changes: number;
  drives: number;
  /** Shown only while staged changes exist. */
  canApply: boolean;
  confirmLabel: string;
  /** In place of the closing texts, for a guard that drops the changes without closing. */
  title?: string;
  body?: string;
  onCancel: () => void;
  onApply: () => void;
  onConfirm: () => void;
}

/** Asks before a source with staged changes (or running drives) is dropped. */
export function CloseGuardDialog(props: CloseGuardDialogProps) {
  const { t } = useTranslation();
  const { open, changes, drives, canApply, confirmLabel, onCancel, onApply, onConfirm } = props;
  return (
    <ModalDialog
      open={open}
      title={props.title ?? t("finder.closeGuardTitle")}
      onClose={onCancel}
      footer={
        <>
          <button type="button" className="bw-btn" onClick={onCancel} {...INITIAL_FOCUS}>
            {t("actions.cancel")}
          </button>
          {canApply && (
            <button type="button" className="bw-btn primary" onClick={onApply}>
              {t("finder.applyOverlay")}
            </button>
          )}
          <button type="button" className="bw-btn danger" onClick={onConfirm}>
            {confirmLabel}
          </button>
        </>
      }
    >
      <p className="bw-muted" style={{ margin: 0 }}>
        {props.body ?? t("finder.closeGuardBody", { changes, drives })}
      </p>
    </ModalDialog>
  );
}
