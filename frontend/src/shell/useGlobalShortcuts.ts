import { useEffect } from "react";
import { useUiStore } from "../store";

/** mod+O and mod+, work wherever the focus is, also in text fields and dialogs. */
export function useGlobalShortcuts(): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      const state = useUiStore.getState();
      if (event.key.toLowerCase() === "o") {
        event.preventDefault();
        void state.openImageDialog();
      } else if (event.key === ",") {
        event.preventDefault();
        state.setSettingsOpen(true);
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
