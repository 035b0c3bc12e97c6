import { entriesLoadingState, type StoreContext } from "../context";
import { applyTheme, saveRecentSources, saveShowHidden } from "../persistence";
import type { SettingsActions, Toast } from "../types";

const MAX_TOASTS = 5;
const TOAST_LIFETIME_MS = 5200;

export function settingsActions(context: StoreContext): SettingsActions {
  const { set, get } = context;
  let nextToastId = 1;

  return {
    setTheme(theme) {
      applyTheme(theme);
      set({ theme });
    },
    setActiveTab: (activeTab) => set({ activeTab }),
    setViewMode: (viewMode) => set({ viewMode }),
    toggleShowHidden() {
      const showHidden = !get().showHidden;
      saveShowHidden(showHidden);
      set({ showHidden });
    },
    setDragHovering: (dragHovering) => set({ dragHovering }),
    requestAutoEdit: (autoEditPath) => set({ autoEditPath }),
    setSettingsOpen: (settingsOpen) => set({ settingsOpen }),
    openUnlockModal: (unlockModalVolumeIndex) => set({ unlockModalVolumeIndex }),
    pushToast(kind, text) {
      const toast: Toast = { id: nextToastId++, kind, text };
      set({ toasts: [...get().toasts.slice(-(MAX_TOASTS - 1)), toast] });
      setTimeout(() => get().dismissToast(toast.id), TOAST_LIFETIME_MS);
    },
    dismissToast(id) {
      const { toasts } = get();
      if (toasts.some((toast) => toast.id === id)) set({ toasts: toasts.filter((toast) => toast.id !== id) });
    },
    clearRecentSources() {
      saveRecentSources([]);
      set({ recentSources: [] });
    },
    selectAllPaths: (selectedPaths) => set({ selectedPaths }),
    setClipboard: (clipboard) => set({ clipboard }),
    clearSearch() {
      context.search.invalidate();
      set({ searchResults: null, ...entriesLoadingState(context) });
    },
  };
}
