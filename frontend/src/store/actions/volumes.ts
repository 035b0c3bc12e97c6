import { ipcApi } from "../../ipc";
import { attempt, type StoreContext } from "../context";
import { clearedSelection } from "../initialState";
import type { VolumeActions } from "../types";

export function volumeActions(context: StoreContext): VolumeActions {
  const { set, get } = context;

  /** Nothing of the previous view may show under the new one, nor arrive late into it. */
  function leaveView() {
    context.viewGeneration.advance();
    context.listing.invalidate();
    context.search.invalidate();
    context.snapshotList.invalidate();
  }

  return {
    async selectVolume(volumeIndex) {
      const volume = get().source?.container.volumes[volumeIndex];
      if (!volume) return;
      leaveView();
      set({
        activeVolumeIndex: volumeIndex,
        activeSnapshot: null,
        currentPath: "/",
        navHistory: ["/"],
        navIndex: 0,
        searchResults: null,
        ...clearedSelection,
        spaceReport: null,
        clipboard: null,
        entries: [],
        snapshots: [],
        entriesLoading: false,
      });
      if (volume.isEncrypted && !volume.isUnlocked) {
        set({ unlockModalVolumeIndex: volumeIndex });
        return;
      }
      void get().loadSnapshots(volumeIndex);
      await get().navigateTo("/", false);
    },

    async unlockVolume(volumeIndex, passphrase) {
      const generation = context.sourceGeneration.current;
      const unlocked = await attempt(context, () => ipcApi.unlockVolume(volumeIndex, passphrase));
      if (!unlocked.ok) return false;
      const { source } = get();
      // The key was given to a source that has since been closed or replaced.
      if (generation !== context.sourceGeneration.current || !source) return false;
      const container = unlocked.value;
      set({ source: { ...source, container }, unlockModalVolumeIndex: null });
      const name = container.volumes[volumeIndex]?.name ?? `Volume ${volumeIndex}`;
      get().pushToast("success", `${name} unlocked`);
      if (get().activeVolumeIndex === volumeIndex) {
        await Promise.all([get().navigateTo("/", true), get().loadSnapshots(volumeIndex)]);
      }
      return true;
    },

    async loadSnapshots(volumeIndex) {
      const ticket = context.snapshotList.start();
      let snapshots: Awaited<ReturnType<typeof ipcApi.listSnapshots>> = [];
      try {
        snapshots = await ipcApi.listSnapshots(volumeIndex);
      } catch {
        // A volume without readable snapshots simply shows none.
      }
      if (context.snapshotList.finish(ticket) && get().activeVolumeIndex === volumeIndex) set({ snapshots });
    },

    async activateSnapshot(name) {
      context.viewGeneration.advance();
      context.listing.invalidate();
      context.search.invalidate();
      set({
        activeSnapshot: name,
        currentPath: "/",
        searchResults: null,
        activeTab: "explorer",
        entries: [],
        ...clearedSelection,
        entriesLoading: false,
      });
      await get().navigateTo("/", true);
    },
  };
}
