import { X } from "lucide-react";
import { useEffect, useId, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

export interface ModalDialogProps {
  open: boolean;
  title: string;
  /** Called once for every closing, whatever caused it. */
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
}

/** Marks the control that takes the focus when its dialog opens. */
export const INITIAL_FOCUS = { "data-initial-focus": "" } as const;

const supportsClosedBy = () =>
  typeof HTMLDialogElement !== "undefined" && "closedBy" in HTMLDialogElement.prototype;

function isOutside(dialog: HTMLDialogElement, event: PointerEvent): boolean {
  const box = dialog.getBoundingClientRect();
  return (
    event.clientX < box.left ||
    event.clientX > box.right ||
    event.clientY < box.top ||
    event.clientY > box.bottom
  );
}

/** The one frame of every dialog: a native modal dialog whose open state belongs to its owner. */
export function ModalDialog({ open, title, onClose, children, footer }: ModalDialogProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) {
      dialog.showModal();
      dialog.querySelector<HTMLElement>("[data-initial-focus]")?.focus();
    } else if (!open && dialog.open) {
      dialog.close();
    }
  }, [open]);

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const handleClose = () => {
      dialog.returnValue = "";
      onClose();
    };
    dialog.addEventListener("close", handleClose);
    if (supportsClosedBy()) return () => dialog.removeEventListener("close", handleClose);

    // Without the platform's light dismiss, a press and a release both outside the box close it,
    // so a text selection that starts inside and ends outside does not.
    let pressedOutside = false;
    const onDown = (event: PointerEvent) => {
      pressedOutside = isOutside(dialog, event);
    };
    const onUp = (event: PointerEvent) => {
      if (pressedOutside && isOutside(dialog, event) && dialog.open) dialog.close();
      pressedOutside = false;
    };
    dialog.addEventListener("pointerdown", onDown);
    dialog.addEventListener("pointerup", onUp);
    return () => {
      dialog.removeEventListener("close", handleClose);
      dialog.removeEventListener("pointerdown", onDown);
      dialog.removeEventListener("pointerup", onUp);
    };
  }, [onClose]);

  return (
    <dialog ref={ref} className="bw-dialog" aria-labelledby={titleId} {...{ closedby: "any" }}>
      <div className="bw-dialog-header">
        <h1 id={titleId}>{title}</h1>
        <button
          type="button"
          className="bw-btn icon sm"
          aria-label={t("actions.close")}
          title={t("actions.close")}
          onClick={() => ref.current?.close()}
        >
          <X size={15} />
        </button>
      </div>
      <div className="bw-dialog-body">{children}</div>
      {footer !== undefined && <div className="bw-dialog-footer">{footer}</div>}
    </dialog>
  );
}
