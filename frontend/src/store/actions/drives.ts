import { hasBackend, ipcApi } from "../../ipc";
import type { DriveInfo } from "../../types/backend";
import { attempt, type StoreContext } from "../context";
import type { DriveActions, UiState } from "../types";

/**
 * The running drives, with the password of each that asks for one and that `known` lacks: a page that has
 * started again holds none, while the back end still serves them.
 */
export async function listDrives(known: UiState["webdavTokens"]) {
  const drives: DriveInfo[] = await ipcApi.listWebDav();
  const missing = drives.filter((drive) => drive.requireAuth && !known[drive.id]);
  const tokens = await Promise.all(missing.map((drive) => ipcApi.webDavToken(drive.id)));
  // A drive that stopped in between has no password to show.
  const found = missing.flatMap((drive, at) => (tokens[at] ? [[drive.id, tokens[at]] as const] : []));
  return { drives, tokens: Object.fromEntries(found) as UiState["webdavTokens"] };
}

export function driveActions(context: StoreContext): DriveActions {
  const { set, get } = context;

  return {
    async refreshWebDav() {
      if (!hasBackend()) return;
      const { drives, tokens } = await listDrives(get().webdavTokens);
      set((state) => ({ webdavDrives: drives, webdavTokens: { ...state.webdavTokens, ...tokens } }));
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
