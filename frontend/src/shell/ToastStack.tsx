import { useUiStore } from "../store";

export function ToastStack() {
  const toasts = useUiStore((s) => s.toasts);
  const dismissToast = useUiStore((s) => s.dismissToast);
  return (
    <div className="bw-toasts" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className={`bw-toast ${toast.kind}`} onClick={() => dismissToast(toast.id)}>
          {toast.text}
        </div>
      ))}
    </div>
  );
}
