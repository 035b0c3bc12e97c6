import { hasBackend, ipcApi } from "../../ipc";
import type { SourceSummary } from "../../types/backend";
import { attempt, withBusy, type StoreContext } from "../context";
import { sourceClosedResets, sourceOpenedResets } from "../initialState";
import { MAX_RECENT_SOURCES, saveRecentSources } from "../persistence";
import type { PendingOpen, RecentSource, SourceActions, UiState } from "../types";

function recentLabel(path: string, summary: SourceSummary): string {
  const volumeName = summary.container.volumes[0]?.name;
  if (volumeName) return volumeName;
  return path.slice(path.lastIndexOf("/") + 1) || path;
}

/** Replacing the source discards its staged changes, so the user is asked first. */
const hasStagedChanges = (state: UiState) => state.overlay?.active === true;

export function sourceActions(context: StoreContext): SourceActions {
  const { set, get } = context;

  /** Answers drawn from the old source must not land in the new one. */
  function forgetViewRequests() {
    context.sourceGeneration.advance();
    context.viewGeneration.advance();
    context.listing.invalidate();
    context.search.invalidate();
    context.snapshotList.invalidate();
  }

  async function open(path: string, partitionIndex: number | null) {
    await withBusy(context, path, async () => {
      const opened = await attempt(context, () => ipcApi.openSource(path, partitionIndex));
      if (!opened.ok) return;
      const summary = opened.value;
      const recent: RecentSource = {
        path,
        label: recentLabel(path, summary),
        sourceKind: summary.sourceKind,
      };
      const recentSources = [recent, ...get().recentSources.filter((item) => item.path !== path)].slice(
        0,
        MAX_RECENT_SOURCES,
      );
      saveRecentSources(recentSources);
      forgetViewRequests();
      set({
        source: summary,
        recentSources,
        ...sourceOpenedResets,
        entriesLoading: false,
        pendingOpen: null,
      });
      const volumeCount = summary.container.volumes.length;
      if (volumeCount > 0) await get().selectVolume(0);
      // What opening found wrong stands in the banner above the listing; the toast only takes its colour.
      const kind = summary.warnings.length > 0 ? "warning" : "success";
      get().pushToast(kind, `${volumeCount} APFS volume(s) opened (${summary.sourceKind})`);
    });
  }

  async function pickAndOpen(pick: () => Promise<string | null>) {
    const picked = await attempt(context, pick);
    if (picked.ok && picked.value !== null) await open(picked.value, null);
  }

  const pickers = {
    imageDialog: () => pickAndOpen(ipcApi.pickSourceImage),
    bundleDialog: () => pickAndOpen(ipcApi.pickSparsebundleOrFolder),
  };

  /**
   * Whether the back end holds staged changes. The page's own record may be behind it (a page that
   * has just started again), so it is asked; the guard then shows its count.
   */
  async function holdsStagedChanges(): Promise<boolean> {
    if (hasStagedChanges(get())) return true;
    try {
      const overlay = await ipcApi.getOverlaySummary();
      if (overlay?.active !== true) return false;
      set({ overlay });
      return true;
    } catch {
      return false;
    }
  }

  /** True when the request must wait for the close guard. */
  async function heldBack(request: PendingOpen): Promise<boolean> {
    if (!(await holdsStagedChanges())) return false;
    set({ pendingOpen: request });
    return true;
  }

  return {
    async openSourcePath(path, partitionIndex = null) {
      if (!hasBackend()) return;
      if (await heldBack({ kind: "path", path, partitionIndex })) return;
      await open(path, partitionIndex);
    },

    async openImageDialog() {
      if (!hasBackend() || (await heldBack({ kind: "imageDialog" }))) return;
      await pickers.imageDialog();
    },

    async openBundleDialog() {
      if (!hasBackend() || (await heldBack({ kind: "bundleDialog" }))) return;
      await pickers.bundleDialog();
    },

    async confirmPendingOpen() {
      const pending = get().pendingOpen;
      if (!pending) return;
      set({ pendingOpen: null });
      if (pending.kind === "path") await open(pending.path, pending.partitionIndex);
      else await pickers[pending.kind]();
    },

    cancelPendingOpen: () => set({ pendingOpen: null }),

    async resumeActiveSource() {
      if (!hasBackend()) return;
      const generation = context.sourceGeneration.current;
      const held = await attempt(context, () =>
        Promise.all([ipcApi.getActiveSource(), ipcApi.getOverlaySummary()]),
      );
      // A source that the user opened meanwhile is the one to show.
      if (!held.ok || generation !== context.sourceGeneration.current || get().source !== null) return;
      const [summary, overlay] = held.value;
      if (summary === null) return;
      forgetViewRequests();
      set({ source: summary, ...sourceOpenedResets, overlay, entriesLoading: false });
      if (summary.container.volumes.length > 0) await get().selectVolume(0);
    },

    async closeSource() {
      // The back end closes the source before anything can fail; a failure says what it left behind.
      if (hasBackend()) await attempt(context, () => ipcApi.closeSource());
      forgetViewRequests();
      set({ ...sourceClosedResets, pendingOpen: null });
    },

    async quitApp() {
      if (hasBackend()) await attempt(context, () => ipcApi.destroyWindow());
    },
  };
}
