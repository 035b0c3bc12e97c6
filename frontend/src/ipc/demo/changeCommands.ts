import type { CommandHandler } from "../fakeBridge";
import { join, nameOf, normalise, parentOf } from "./paths";
import { record } from "./samples";
import type { DemoState } from "./state";

// Changes, staged as on a disk image.
export function changeCommands(state: DemoState): Record<string, CommandHandler> {
  return {
    create_apfs_folder: (args) => {
      state.volumeArgument(args);
      const path = join(normalise(String(args.parentPath)), state.checkName(args.name));
      state.tree.set(path, { record: record(path, "directory", 0, { compressionLabel: "Overlay (+Yeni)" }) });
      state.stage(path, "mkdir");
      return state.answer(path);
    },
    save_apfs_text_file: (args) => {
      state.volumeArgument(args);
      const path = normalise(String(args.path));
      if (path === "/") throw "Invalid overlay target path";
      if (args.createNew === true && state.tree.has(path))
        throw `'${nameOf(path)}' adında bir öğe zaten var.`;
      const content = String(args.content);
      const size = new TextEncoder().encode(content).length;
      state.tree.set(path, {
        record: record(path, "file", size, { compressionLabel: "Overlay (modified)" }),
        content,
      });
      state.stage(path, "modified", size);
      return state.answer(path);
    },
    rename_apfs_entry: (args) => {
      state.volumeArgument(args);
      const from = normalise(String(args.oldPath));
      if (from === "/") throw "Birim kökü yeniden adlandırılamaz.";
      state.node(from);
      const to = join(parentOf(from), state.checkName(args.newName));
      state.moveTree(from, to);
      state.stage(from, "deleted");
      state.stage(to, "renamed", state.tree.get(to)?.record.sizeBytes ?? 0, from);
      return state.answer(to);
    },
    delete_apfs_entry: (args) => {
      state.volumeArgument(args);
      const path = normalise(String(args.path));
      if (path === "/") throw "Cannot delete volume root.";
      state.node(path);
      for (const key of [...state.tree.keys()])
        if (key === path || key.startsWith(`${path}/`)) state.tree.delete(key);
      state.stage(path, "deleted");
      return state.answer(parentOf(path));
    },
    transfer_apfs_entries: (args) => {
      state.volumeArgument(args);
      const sources = (args.sources as string[]).map(normalise);
      for (const from of sources) {
        if (from === "/") throw "Birim kökü taşınamaz veya kopyalanamaz.";
        const item = state.node(from);
        const folder = args.mode === "duplicate" ? parentOf(from) : normalise(String(args.destDir));
        if (folder === from || folder.startsWith(`${from}/`))
          throw "Bir klasör kendi içine taşınamaz veya kopyalanamaz.";
        const to = join(
          folder,
          args.mode === "move" ? item.record.name : state.freeName(folder, item.record.name),
        );
        if (args.mode === "move") {
          state.moveTree(from, to);
          state.stage(from, "deleted");
          state.stage(to, "moved", item.record.sizeBytes);
        } else {
          state.tree.set(to, { ...item, record: { ...item.record, path: to, name: nameOf(to) } });
          state.stage(to, item.record.kind === "directory" ? "mkdir" : "added", item.record.sizeBytes);
        }
      }
      return state.answer(normalise(String(args.destDir)), sources.length);
    },
    import_files_to_apfs: (args) => {
      state.volumeArgument(args);
      const folder = normalise(String(args.destDir));
      const hostPaths = args.hostPaths as string[];
      for (const hostPath of hostPaths) {
        const name = nameOf(normalise(hostPath));
        if (!name) throw "Invalid source filename";
        const path = join(folder, name);
        state.tree.set(path, { record: record(path, "file", 2048, { compressionLabel: "Overlay (added)" }) });
        state.stage(path, "added", 2048);
      }
      return state.answer(folder, hostPaths.length);
    },
    get_overlay_summary: () => (state.open ? state.overlay() : null),
    apply_overlay_to_dir: () => {
      state.need();
      return [...state.changes.values()].filter((change) => change.action !== "deleted").length;
    },
    clear_overlay: () => {
      state.need();
      state.changes = new Map();
      return null;
    },
  };
}
