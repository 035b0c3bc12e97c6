import { hasBackend, ipcApi } from "../../ipc";
import { attempt, type StoreContext } from "../context";
import type { DriveActions } from "../types";

export function driveActions(context: StoreContext): DriveActions {
  const { set, get } = context;

  return {
    async refreshWebDav() {
      if (!hasBackend()) return;
      set({ webdavDrives: await ipcApi.listWebDav() });
    },

    async startWebDav(volumeIndex, snapshot, port, requireAuth) {
      const started = await attempt(context, () =>
        ipcApi.startWebDav(volumeIndex, snapshot, port, requireAuth),
      );
      if (!started.ok) return;
      const { info, token } = started.value;
      set((state) => ({
        webdavDrives: [...state.webdavDrives, info],
        webdavTokens: { ...state.webdavTokens, [info.id]: token ?? null },
      }));
      get().pushToast("success", `WebDAV Virtual Drive: ${info.url}`);
    },

    async stopWebDav(id) {
      try {
        await ipcApi.stopWebDav(id);
      } catch {
        // The drive may still run, so it stays listed.
        return;
      }
      set((state) => ({
        webdavDrives: state.webdavDrives.filter((drive) => drive.id !== id),
        webdavTokens: Object.fromEntries(Object.entries(state.webdavTokens).filter(([key]) => key !== id)),
      }));
      get().pushToast("info", "Virtual Drive stopped");
    },

    async attachWebDavOs(url, driveOrMountpoint = null, username = null, token = null) {
      const attached = await attempt(
        context,
        () => ipcApi.attachWebDavOs(url, driveOrMountpoint, username, token),
        "warning",
      );
      if (attached.ok) get().pushToast("success", attached.value.message);
    },
  };
}
