import { useEffect, useLayoutEffect, useRef } from "react";
import { useUiStore } from "../store";

/**
 * A modal dialog lies in the top layer, above every z-index of the page. The stack is a popover so that it can be
 * put above the newest one: shown again whenever a toast comes or a dialog opens.
 */
function raise(stack: HTMLElement | null, shown: boolean) {
  if (!stack || typeof stack.showPopover !== "function") return;
  if (stack.matches(":popover-open")) stack.hidePopover();
  if (shown) stack.showPopover();
}

export function ToastStack() {
  const toasts = useUiStore((s) => s.toasts);
  const dismissToast = useUiStore((s) => s.dismissToast);
  const ref = useRef<HTMLDivElement>(null);
  const shown = toasts.length > 0;

  useLayoutEffect(() => raise(ref.current, shown), [toasts, shown]);

  useEffect(() => {
    if (!shown) return;
    const dialogs = new MutationObserver(() => raise(ref.current, true));
    dialogs.observe(document.body, { subtree: true, attributeFilter: ["open"] });
    return () => dialogs.disconnect();
  }, [shown]);

  return (
    <div ref={ref} className="bw-toasts" popover="manual" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className={`bw-toast ${toast.kind}`} onClick={() => dismissToast(toast.id)}>
          {toast.text}
        </div>
      ))}
    </div>
  );
}
