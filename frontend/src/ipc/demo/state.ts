import type {
  DriveInfo,
  MutationResult,
  OverlayAction,
  OverlayChange,
  OverlaySummary,
  SourceSummary,
} from "../../types/backend";
import { join, nameOf, normalise, parentOf } from "./paths";
import { demoTree, type Node } from "./samples";

/** What the demo host holds between calls: the open source, its tree and its staged changes. */
export class DemoState {
  tree: Map<string, Node> = demoTree();
  open: SourceSummary | null = null;
  changes = new Map<string, OverlayChange>();
  drives: DriveInfo[] = [];
  /** Each drive's password, as the back end keeps it for a page that starts again. */
  driveTokens = new Map<string, string>();
  bigFolderMade = false;

  need(): SourceSummary {
    if (!this.open) throw "No APFS disk or image is currently open.";
    return this.open;
  }

  node(path: string): Node {
    const found = this.tree.get(normalise(path));
    if (!found) throw `Path not found in APFS volume: ${normalise(path)}`;
    return found;
  }

  /** The volume that the call names, which must be readable. */
  volumeArgument(args: Record<string, unknown>) {
    const index = Number(args.volumeIndex);
    const found = this.need().container.volumes[index];
    if (!found) throw `Volume not found: index ${index}`;
    if (found.isEncrypted && !found.isUnlocked)
      throw "Volume is encrypted and locked. Unlock with a valid passphrase first.";
    return found;
  }

  children(folder: string) {
    return [...this.tree.values()]
      .map((item) => item.record)
      .filter((item) => item.path !== "/" && parentOf(item.path) === folder)
      .sort(
        (a, b) =>
          Number(b.kind === "directory") - Number(a.kind === "directory") ||
          a.name.toLowerCase().localeCompare(b.name.toLowerCase()),
      );
  }

  overlay(): OverlaySummary {
    return {
      active: this.changes.size > 0,
      stagingDir: "/tmp/brackwen-demo-overlay",
      changeCount: this.changes.size,
      changes: [...this.changes.values()].sort((a, b) => (a.path < b.path ? -1 : 1)),
    };
  }

  stage(path: string, action: OverlayAction, sizeBytes = 0, renamedFrom: string | null = null) {
    this.changes.set(path, { path, action, sizeBytes, renamedFrom });
  }

  answer(affectedPath: string, count = 1, warnings: string[] = []): MutationResult {
    return { mode: "safe-overlay", affectedPath, count, overlay: this.overlay(), warnings };
  }

  checkName(raw: unknown): string {
    const name = String(raw);
    const trimmed = name.trim();
    if (!trimmed || trimmed === "." || trimmed === ".." || /[/\0]/.test(name))
      throw `Geçersiz dosya/klasör adı: '${name}'`;
    return name;
  }

  /** The stored path of what `path` names, each name found as the volume compares names; null where none is. */
  find(path: string, caseInsensitive: boolean): string | null {
    const fold = (name: string) => {
      const decomposed = name.normalize("NFD");
      return caseInsensitive ? decomposed.toLowerCase() : decomposed;
    };
    let found = "/";
    for (const name of normalise(path).split("/").filter(Boolean)) {
      if (this.tree.get(found)?.record.kind !== "directory") return null;
      const exact = join(found, name);
      if (this.tree.has(exact)) {
        found = exact;
        continue;
      }
      const other = this.children(found).find((child) => fold(child.name) === fold(name));
      if (!other) return null;
      found = other.path;
    }
    return found;
  }

  /** As `find`, but what is not there is refused as the back end refuses it. */
  existing(path: string, caseInsensitive: boolean): string {
    const found = this.find(path, caseInsensitive);
    if (found === null) throw `Path not found in APFS volume: ${normalise(path)}`;
    return found;
  }

  /** The folder that a new entry goes into, which must be there. */
  folder(path: string, caseInsensitive: boolean): string {
    const found = this.existing(path, caseInsensitive);
    if (this.tree.get(found)?.record.kind !== "directory") throw `Not a directory: ${found}`;
    return found;
  }

  moveTree(from: string, to: string) {
    for (const [path, item] of [...this.tree]) {
      if (path !== from && !path.startsWith(`${from}/`)) continue;
      this.tree.delete(path);
      const moved = to + path.slice(from.length);
      this.tree.set(moved, { ...item, record: { ...item.record, path: moved, name: nameOf(moved) } });
    }
  }

  /** The name itself when free, else the first free " copy" name. */
  freeName(folder: string, name: string, caseInsensitive: boolean): string {
    const taken = (candidate: string) => this.find(join(folder, candidate), caseInsensitive) !== null;
    if (!taken(name)) return name;
    const dot = name.lastIndexOf(".");
    const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
    for (let i = 1; i < 1000; i++) {
      const candidate = `${stem} copy${i === 1 ? "" : ` ${i}`}${ext}`;
      if (!taken(candidate)) return candidate;
    }
    throw "No free name";
  }
}
