import { ipcApi } from "../../ipc";
import { attempt, entriesLoadingState, errorText, type StoreContext } from "../context";
import type { QueryActions } from "../types";

export function queryActions(context: StoreContext): QueryActions {
  const { set, get } = context;

  /** A walk that could not reach everything says so; the first loss stands for the rest. */
  function warnOfLosses(warnings: string[]) {
    if (warnings.length === 0) return;
    const more = warnings.length > 1 ? ` (+${warnings.length - 1} more)` : "";
    get().pushToast("warning", `${warnings[0]}${more}`);
  }

  return {
    async runSearch(query, useRegex, extension) {
      const { activeVolumeIndex, currentPath, activeSnapshot } = get();
      const ticket = context.search.start();
      set({ entriesLoading: true });
      const wantedExtension = extension.trim() || null;
      try {
        const results = await ipcApi.searchVolume(
          activeVolumeIndex,
          currentPath,
          query,
          useRegex,
          wantedExtension,
          activeSnapshot,
        );
        if (!context.search.finish(ticket)) return;
        set({ searchResults: results.entries, ...entriesLoadingState(context) });
        warnOfLosses(results.warnings);
      } catch (error) {
        if (!context.search.finish(ticket)) return;
        get().pushToast("error", errorText(error));
        set(entriesLoadingState(context));
      }
    },

    async runSpaceAnalysis() {
      const { activeVolumeIndex, currentPath, activeSnapshot } = get();
      const generation = context.viewGeneration.current;
      set({ spaceLoading: true });
      const report = await attempt(context, () =>
        ipcApi.analyzeSpace(activeVolumeIndex, currentPath, activeSnapshot),
      );
      // A report of another volume or snapshot is not shown as this one's.
      if (report.ok && generation === context.viewGeneration.current) {
        set({ spaceReport: report.value });
        warnOfLosses(report.value.warnings);
      }
      set({ spaceLoading: false });
    },

    async runIntegrityAudit() {
      const generation = context.sourceGeneration.current;
      set({ integrityLoading: true });
      const report = await attempt(context, () => ipcApi.verifyIntegrity());
      if (report.ok && generation === context.sourceGeneration.current)
        set({ integrityReport: report.value });
      set({ integrityLoading: false });
    },

    async openInOs(path, revealOnly) {
      const { activeVolumeIndex } = get();
      await attempt(context, () => ipcApi.openEntryInOs(activeVolumeIndex, path, revealOnly), "warning");
    },
  };
}
