import { hasBackend, ipcApi } from "../../ipc";
import { attempt, type StoreContext } from "../context";
import { applyTheme } from "../persistence";
import type { DiskActions } from "../types";
import { listDrives } from "./drives";

export function diskActions(context: StoreContext): DiskActions {
  const { set, get } = context;

  return {
    async init() {
      applyTheme(get().theme);
      if (!hasBackend()) return;
      const scan = get().refreshDisks(false);
      // The page may have started again over a source, staged changes and drives that the back end still holds.
      const resumed = get().resumeActiveSource();
      const loaded = await attempt(context, () =>
        Promise.all([ipcApi.getAppInfo(), listDrives(get().webdavTokens)]),
      );
      if (loaded.ok) {
        const [appInfo, { drives, tokens }] = loaded.value;
        set((state) => ({
          appInfo,
          webdavDrives: drives,
          webdavTokens: { ...state.webdavTokens, ...tokens },
        }));
      }
      await Promise.all([scan, resumed]);
    },

    async refreshDisks(force = true) {
      if (!hasBackend()) return;
      set({ disksLoading: true });
      const scan = await attempt(context, () => ipcApi.discoverDisks(force));
      set(scan.ok ? { disksReport: scan.value, disksLoading: false } : { disksLoading: false });
    },

    async ejectDisk(devicePath) {
      const ejected = await attempt(context, () => ipcApi.safeEjectDisk(devicePath));
      if (!ejected.ok) return;
      get().pushToast("success", ejected.value || `Ejected ${devicePath}`);
      await get().refreshDisks(true);
    },
  };
}
