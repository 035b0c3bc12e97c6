import { ipcApi } from "../../ipc";
import type { EntryRecord } from "../../types/backend";
import { entriesLoadingState, errorText, type StoreContext } from "../context";
import { clearedSelection } from "../initialState";
import { pushHistory } from "../paths";
import type { NavigationActions, SelectOptions, UiState } from "../types";

/** The active volume when it can be read, else null. */
export function readableVolume(state: UiState) {
  const volume = state.source?.container.volumes[state.activeVolumeIndex];
  if (!volume || (volume.isEncrypted && !volume.isUnlocked)) return null;
  return volume;
}

function nextSelection(state: UiState, entry: EntryRecord, options: SelectOptions): string[] {
  const anchor = state.selectedEntry;
  if (options.rangeList && anchor) {
    const from = options.rangeList.findIndex((item) => item.path === anchor.path);
    const to = options.rangeList.findIndex((item) => item.path === entry.path);
    if (from >= 0 && to >= 0) {
      return options.rangeList.slice(Math.min(from, to), Math.max(from, to) + 1).map((item) => item.path);
    }
    return [entry.path];
  }
  if (options.multi) {
    return state.selectedPaths.includes(entry.path)
      ? state.selectedPaths.filter((path) => path !== entry.path)
      : [...state.selectedPaths, entry.path];
  }
  return [entry.path];
}

export function navigationActions(context: StoreContext): NavigationActions {
  const { set, get } = context;

  return {
    async navigateTo(path, push = true) {
      const state = get();
      if (!readableVolume(state)) return;
      const { activeVolumeIndex, activeSnapshot, currentPath } = state;
      const leaving = path !== currentPath;
      const history = push && leaving ? pushHistory(state.navHistory, state.navIndex, path) : {};
      const ticket = context.listing.start();
      context.search.invalidate();
      // Entries are shown only under the folder they were listed from.
      set({
        ...history,
        currentPath: path,
        searchResults: null,
        entriesLoading: true,
        ...(leaving ? { entries: [], ...clearedSelection } : {}),
      });
      try {
        const entries = await ipcApi.listDir(activeVolumeIndex, path, activeSnapshot);
        if (context.listing.finish(ticket))
          set({ entries, ...clearedSelection, ...entriesLoadingState(context) });
      } catch (error) {
        if (!context.listing.finish(ticket)) return;
        get().pushToast("error", errorText(error));
        set(entriesLoadingState(context));
      }
    },

    async goBack() {
      const { navIndex, navHistory } = get();
      const path = navHistory[navIndex - 1];
      if (navIndex === 0 || path === undefined) return;
      set({ navIndex: navIndex - 1 });
      await get().navigateTo(path, false);
    },

    async goForward() {
      const { navIndex, navHistory } = get();
      const path = navHistory[navIndex + 1];
      if (path === undefined) return;
      set({ navIndex: navIndex + 1 });
      await get().navigateTo(path, false);
    },

    refreshCurrentDir: () => get().navigateTo(get().currentPath, false),

    async selectFileEntry(entry, options = {}) {
      if (!entry) {
        set(clearedSelection);
        return;
      }
      const state = get();
      set({
        selectedEntry: entry,
        selectedPaths: nextSelection(state, entry, options),
        selectedStat: null,
        preview: null,
        previewLoading: true,
      });
      const generation = context.viewGeneration.current;
      const stillSelected = () =>
        generation === context.viewGeneration.current && get().selectedEntry?.path === entry.path;
      const { activeVolumeIndex, activeSnapshot } = state;
      try {
        const [selectedStat, preview] = await Promise.all([
          ipcApi.statEntry(activeVolumeIndex, entry.path, activeSnapshot),
          entry.kind === "file" ? ipcApi.previewFile(activeVolumeIndex, entry.path, activeSnapshot) : null,
        ]);
        if (stillSelected()) set({ selectedStat, preview });
      } catch (error) {
        get().pushToast("warning", errorText(error));
      } finally {
        if (stillSelected()) set({ previewLoading: false });
      }
    },
  };
}
