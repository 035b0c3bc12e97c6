// A small made-up container that answers every command in memory, so that the page can be run
// and looked at in a plain browser. Changes are staged as on a disk image and never leave memory.
import { createFakeBridge, type FakeBridge } from "../fakeBridge";
import { changeCommands } from "./changeCommands";
import { driveCommands } from "./driveCommands";
import { readCommands } from "./readCommands";
import { sourceCommands } from "./sourceCommands";
import { DemoState } from "./state";

// Commands that work whether or not a source is open.
const WITHOUT_SOURCE = new Set([
  "get_app_info",
  "discover_disks",
  "open_apfs_source",
  "get_active_source",
  "close_apfs_source",
  "list_webdav_drives",
  "get_webdav_drive_token",
  "stop_webdav_drive",
  "clone_apfs_image",
  "create_portable_access_kit",
  "safe_eject_physical_disk",
  "get_overlay_summary",
  "attach_webdav_os",
]);

const LATENCY_MS = 60;

/** The page's host for development: an in-memory source with three volumes and a disk list. */
export function createDemoBackend(): FakeBridge {
  const state = new DemoState();
  const commands = {
    ...sourceCommands(state),
    ...readCommands(state),
    ...changeCommands(state),
    ...driveCommands(state),
  };
  return createFakeBridge(
    Object.fromEntries(
      Object.entries(commands).map(([command, handler]) => [
        command,
        async (args: Record<string, unknown>) => {
          // A little latency, so that loading states show as they would.
          await new Promise((resolve) => setTimeout(resolve, LATENCY_MS));
          if (!WITHOUT_SOURCE.has(command)) state.need();
          return handler(args);
        },
      ]),
    ),
    (options) => {
      if ("multiple" in options && options.multiple)
        return ["/home/demo/Downloads/photo.jpg", "/home/demo/Downloads/notes.md"];
      if ("directory" in options && options.directory) return "/home/demo/Exports";
      if ("multiple" in options) return "/home/demo/Images/Macintosh HD.dmg";
      return "/home/demo/Backups/apfs-backup.img";
    },
  );
}
