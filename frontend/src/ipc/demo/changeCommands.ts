import type { ReplacePlan } from "../../types/backend";
import type { CommandHandler } from "../fakeBridge";
import { join, nameOf, normalise, parentOf } from "./paths";
import { record } from "./samples";
import type { DemoState } from "./state";

// Changes, staged as on a disk image: each finds its entry as the volume compares names, keeps the stored spelling,
// and refuses to stage what the view could not show.
export function changeCommands(state: DemoState): Record<string, CommandHandler> {
  const taken = (name: string) => `'${name}' adında bir öğe zaten var.`;
  return {
    create_apfs_folder: (args) => {
      const { isCaseInsensitive } = state.volumeArgument(args);
      const name = state.checkName(args.name);
      const parent = state.folder(String(args.parentPath), isCaseInsensitive);
      if (state.find(join(parent, name), isCaseInsensitive) !== null) throw taken(name);
      const path = join(parent, name);
      state.tree.set(path, { record: record(path, "directory", 0, { compressionLabel: "Overlay (+Yeni)" }) });
      state.stage(path, "mkdir");
      return state.answer(path);
    },
    save_apfs_text_file: (args) => {
      const { isCaseInsensitive } = state.volumeArgument(args);
      const asked = normalise(String(args.path));
      if (asked === "/") throw "Invalid overlay target path";
      const parent = state.folder(parentOf(asked), isCaseInsensitive);
      const existing = state.find(asked, isCaseInsensitive);
      if (existing !== null && (args.createNew === true || state.tree.get(existing)?.record.kind !== "file"))
        throw taken(nameOf(existing));
      const path = existing ?? join(parent, state.checkName(nameOf(asked)));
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
      const { isCaseInsensitive } = state.volumeArgument(args);
      if (normalise(String(args.oldPath)) === "/") throw "Birim kökü yeniden adlandırılamaz.";
      const name = state.checkName(args.newName);
      const from = state.existing(String(args.oldPath), isCaseInsensitive);
      const to = join(parentOf(from), name);
      if (to === from) return state.answer(to);
      const there = state.find(to, isCaseInsensitive);
      if (there !== null && there !== from) throw taken(name);
      state.moveTree(from, to);
      state.stage(from, "deleted");
      state.stage(to, "renamed", state.tree.get(to)?.record.sizeBytes ?? 0, from);
      return state.answer(to);
    },
    delete_apfs_entry: (args) => {
      const { isCaseInsensitive } = state.volumeArgument(args);
      if (normalise(String(args.path)) === "/") throw "Cannot delete volume root.";
      const path = state.existing(String(args.path), isCaseInsensitive);
      for (const key of [...state.tree.keys()])
        if (key === path || key.startsWith(`${path}/`)) state.tree.delete(key);
      state.stage(path, "deleted");
      return state.answer(String(args.path));
    },
    transfer_apfs_entries: (args) => {
      const { isCaseInsensitive } = state.volumeArgument(args);
      const sources = args.sources as string[];
      let affected = String(args.destDir);
      for (const source of sources) {
        if (normalise(source) === "/") throw "Birim kökü taşınamaz veya kopyalanamaz.";
        const from = state.existing(source, isCaseInsensitive);
        const item = state.node(from);
        const folder =
          args.mode === "duplicate" ? parentOf(from) : state.folder(String(args.destDir), isCaseInsensitive);
        if (folder === from || folder.startsWith(`${from}/`))
          throw "Bir klasör kendi içine taşınamaz veya kopyalanamaz.";
        const unmoved = args.mode === "move" && folder === parentOf(from);
        const to = unmoved ? from : join(folder, state.freeName(folder, item.record.name, isCaseInsensitive));
        affected = to;
        if (unmoved) continue;
        if (args.mode === "move") {
          state.moveTree(from, to);
          state.stage(from, "deleted");
          state.stage(to, "moved", item.record.sizeBytes);
        } else {
          state.tree.set(to, { ...item, record: { ...item.record, path: to, name: nameOf(to) } });
          state.stage(to, item.record.kind === "directory" ? "mkdir" : "added", item.record.sizeBytes);
        }
      }
      return state.answer(affected, sources.length);
    },
    import_files_to_apfs: (args) => {
      const { isCaseInsensitive } = state.volumeArgument(args);
      const folder = state.folder(String(args.destDir), isCaseInsensitive);
      const hostPaths = args.hostPaths as string[];
      // The demo host has no links or FIFOs, but a path that names one by its ending stands for it.
      const skipped = hostPaths.filter((hostPath) => /\.(link|fifo)$/.test(hostPath));
      const files = hostPaths.filter((hostPath) => !skipped.includes(hostPath));
      const targets = files.map((hostPath) => {
        const name = nameOf(normalise(hostPath));
        if (!name) throw "Invalid source filename";
        return state.find(join(folder, name), isCaseInsensitive) ?? join(folder, state.checkName(name));
      });
      const existing = targets.filter((path) => state.tree.has(path)).map((path) => nameOf(path));
      // As on a host folder: a dry run names what would be replaced, and only what it named may be.
      if (args.dryRun === true) return { folder, paths: existing };
      const agreed = (args.replace as ReplacePlan | undefined)?.paths ?? [];
      const unagreed = existing.filter((name) => !agreed.includes(name));
      if (unagreed.length > 0)
        throw `${unagreed.length} existing ${unagreed.length === 1 ? "file" : "files"} would be replaced: ${unagreed.join(", ")}`;
      for (const path of targets) {
        state.tree.set(path, { record: record(path, "file", 2048, { compressionLabel: "Overlay (added)" }) });
        state.stage(path, "added", 2048);
      }
      const warnings = skipped.map((hostPath) =>
        hostPath.endsWith(".link")
          ? `Skipped link: ${nameOf(hostPath)}`
          : `Skipped FIFO or socket: ${nameOf(hostPath)}`,
      );
      return state.answer(String(args.destDir), files.length, warnings);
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
