import { create } from "zustand";
import { changeActions } from "./actions/changes";
import { diskActions } from "./actions/disks";
import { driveActions } from "./actions/drives";
import { navigationActions } from "./actions/navigation";
import { queryActions } from "./actions/queries";
import { settingsActions } from "./actions/settings";
import { sourceActions } from "./actions/source";
import { toolActions } from "./actions/tools";
import { volumeActions } from "./actions/volumes";
import { BusyMessages, Generation, LatestRequest, ReplaceQuestion, type StoreContext } from "./context";
import { initialState } from "./initialState";
import type { UiStore } from "./types";

/** Builds a store with its own request tracking; the page has one, each test its own. */
export function createUiStore() {
  return create<UiStore>()((set, get) => {
    const context: StoreContext = {
      set,
      get,
      listing: new LatestRequest(),
      search: new LatestRequest(),
      snapshotList: new LatestRequest(),
      sourceGeneration: new Generation(),
      viewGeneration: new Generation(),
      busy: new BusyMessages(),
      replaceQuestion: new ReplaceQuestion(),
    };
    return {
      ...initialState(),
      ...settingsActions(context),
      ...diskActions(context),
      ...sourceActions(context),
      ...volumeActions(context),
      ...navigationActions(context),
      ...queryActions(context),
      ...changeActions(context),
      ...toolActions(context),
      ...driveActions(context),
    };
  });
}

export type UiStoreHook = ReturnType<typeof createUiStore>;

export const useUiStore: UiStoreHook = createUiStore();
