import type { DriveInfo } from "../../types/backend";
import type { CommandHandler } from "../fakeBridge";
import type { DemoState } from "./state";

// Virtual drives, listed but never served.
export function driveCommands(state: DemoState): Record<string, CommandHandler> {
  return {
    start_webdav_drive: (args) => {
      const found = state.volumeArgument(args);
      const port = Number(args.port) || 49_152 + state.drives.length;
      const url = `http://127.0.0.1:${port}/`;
      const info: DriveInfo = {
        id: crypto.randomUUID(),
        volumeIndex: found.index,
        volumeName: found.name,
        snapshotName: (args.snapshot as string | null) ?? null,
        port,
        url,
        username: "brackwen",
        requireAuth: Boolean(args.requireAuth),
        windowsCmd: `net use Z: http://127.0.0.1:${port}${args.requireAuth ? " /user:brackwen <TOKEN>" : ""}`,
        linuxCmd: `gio mount dav://127.0.0.1:${port}/`,
        macosCmd: `open "${url}"  # or Finder ⌘K`,
      };
      const token = crypto.randomUUID().replace(/-/g, "");
      state.drives.push(info);
      state.driveTokens.set(info.id, token);
      return { info, token };
    },
    stop_webdav_drive: ({ id }) => {
      const at = state.drives.findIndex((drive) => drive.id === id);
      if (at >= 0) state.drives.splice(at, 1);
      state.driveTokens.delete(id as string);
      return at >= 0;
    },
    list_webdav_drives: () => [...state.drives],
    get_webdav_drive_token: ({ id }) => state.driveTokens.get(id as string) ?? null,
    attach_webdav_os: ({ url }) => {
      if (!String(url).startsWith("http://127.0.0.1:"))
        throw "Only localhost (127.0.0.1) Brackwen WebDAV URLs are permitted.";
      throw "Windows 'net use' failed (ensure WebClient service is running): not available in this demo";
    },
  };
}
