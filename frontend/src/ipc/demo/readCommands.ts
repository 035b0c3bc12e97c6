import type { EntryRecord, FilePreview } from "../../types/backend";
import type { CommandHandler } from "../fakeBridge";
import { join, normalise } from "./paths";
import { BIG_FOLDER, bigFolder, snapshots, TINY_PNG } from "./samples";
import type { DemoState } from "./state";

// Reading the open volume.
export function readCommands(state: DemoState): Record<string, CommandHandler> {
  return {
    list_apfs_dir: (args) => {
      state.volumeArgument(args);
      const path = normalise(String(args.path));
      if (path === BIG_FOLDER && !state.bigFolderMade) {
        bigFolder(state.tree);
        state.bigFolderMade = true;
      }
      if (state.node(path).record.kind !== "directory") throw `Not a directory: ${path}`;
      return state.children(path);
    },
    stat_apfs_entry: (args) => {
      state.volumeArgument(args);
      const found = state.node(String(args.path)).record;
      return {
        entry: found,
        nlinkOrChildren: found.kind === "directory" ? state.children(found.path).length : 1,
        bsdFlags: 0,
        internalFlags: 0x8000,
        xattrs:
          found.xattrCount > 0
            ? [
                {
                  name: "com.apple.quarantine",
                  sizeBytes: 21,
                  inline: true,
                  previewUtf8: "0081;66a1b2c3;Safari;",
                  previewHex: "303038313b363661316232633b536166617269",
                },
                {
                  name: "com.apple.metadata:kMDItemWhereFroms",
                  sizeBytes: 88,
                  inline: true,
                  previewUtf8: null,
                  previewHex: "62706c6973743030a2010257",
                },
              ]
            : [],
        extents:
          found.kind === "file" && found.sizeBytes > 0
            ? [{ logicalOffset: 0, lengthBytes: found.allocedBytes, physBlock: 1_204_551, cryptoId: 0 }]
            : [],
        warnings: [],
      };
    },
    preview_apfs_file: (args): FilePreview => {
      state.volumeArgument(args);
      const found = state.node(String(args.path));
      if (found.record.kind !== "file") throw `Not a regular file: ${found.record.path}`;
      const base = {
        path: found.record.path,
        totalSize: found.record.sizeBytes,
        hexLines: ["00000000  48 65 6c 6c 6f  |Hello           |"],
        warnings: [],
      };
      if (found.record.name.endsWith(".png"))
        return {
          ...base,
          previewBytes: found.record.sizeBytes,
          kind: "image",
          mime: "image/png",
          text: null,
          dataUrl: TINY_PNG,
        };
      if (found.content !== undefined)
        return {
          ...base,
          totalSize: found.content.length,
          previewBytes: found.content.length,
          kind: "text",
          mime: "text/plain",
          text: found.content,
          dataUrl: null,
        };
      if (found.record.name.endsWith(".log"))
        return {
          ...base,
          previewBytes: 262_144,
          kind: "text",
          mime: "text/plain",
          text: "12:00:01 service started\n".repeat(400),
          dataUrl: null,
        };
      return {
        ...base,
        previewBytes: Math.min(found.record.sizeBytes, 262_144),
        kind: "binary",
        mime: "application/octet-stream",
        text: null,
        dataUrl: null,
      };
    },
    search_apfs_volume: (args) => {
      state.volumeArgument(args);
      const start = normalise(String(args.startPath));
      const query = String(args.query).trim().toLowerCase();
      let matches: (name: string) => boolean = (name) => name.toLowerCase().includes(query);
      if (args.useRegex) {
        let pattern: RegExp;
        try {
          pattern = new RegExp(String(args.query).trim());
        } catch (error) {
          throw `Invalid APFS structure: Invalid regex: ${(error as Error).message}`;
        }
        matches = (name) => pattern.test(name);
      }
      const extension =
        typeof args.extension === "string" ? args.extension.replace(/^\./, "").toLowerCase() : null;
      const entries = [...state.tree.values()]
        .map((item) => item.record)
        .filter((item) => item.path !== start && (start === "/" || item.path.startsWith(`${start}/`)))
        .filter((item) => matches(item.name))
        .filter((item) => extension === null || item.name.toLowerCase().endsWith(`.${extension}`))
        .slice(0, 500);
      return { entries, warnings: [] };
    },
    list_apfs_snapshots: (args) => (Number(args.volumeIndex) === 0 ? snapshots : []),
    analyze_apfs_space: (args) => {
      state.volumeArgument(args);
      const files = [...state.tree.values()]
        .map((item) => item.record)
        .filter((item) => item.kind === "file");
      const total = files.reduce((sum, item) => sum + item.sizeBytes, 0);
      const percent = (bytes: number) => (bytes / Math.max(total, 1)) * 100;
      const item = (entry: EntryRecord) => ({
        path: entry.path,
        name: entry.name,
        sizeBytes: entry.sizeBytes,
        fileCount: 1,
        percent: percent(entry.sizeBytes),
      });
      const byExtension = new Map<string, { count: number; totalBytes: number }>();
      for (const file of files) {
        const dot = file.name.lastIndexOf(".");
        const key = dot > 0 ? file.name.slice(dot + 1).toLowerCase() : "(no ext)";
        const tally = byExtension.get(key) ?? { count: 0, totalBytes: 0 };
        tally.count += 1;
        tally.totalBytes += file.sizeBytes;
        byExtension.set(key, tally);
      }
      const folders = [...state.tree.values()]
        .map((entry) => entry.record)
        .filter((entry) => entry.kind === "directory" && entry.path !== "/");
      return {
        rootPath: normalise(String(args.startPath)),
        totalBytes: total,
        totalFiles: files.length,
        totalDirs: folders.length,
        topFolders: folders
          .slice(0, 8)
          .map((folder) => {
            const inside = files.filter((file) => file.path.startsWith(`${folder.path}/`));
            const size = inside.reduce((sum, file) => sum + file.sizeBytes, 0);
            return {
              path: folder.path,
              name: folder.name,
              sizeBytes: size,
              fileCount: inside.length,
              percent: percent(size),
            };
          })
          .sort((a, b) => b.sizeBytes - a.sizeBytes),
        topFiles: [...files]
          .sort((a, b) => b.sizeBytes - a.sizeBytes)
          .slice(0, 20)
          .map(item),
        byExtension: [...byExtension]
          .map(([extension, tally]) => ({ extension, ...tally, percent: percent(tally.totalBytes) }))
          .sort((a, b) => b.totalBytes - a.totalBytes)
          .slice(0, 20),
        warnings: [],
      };
    },
    verify_apfs_integrity: () => {
      state.need();
      return new Promise((resolve) =>
        setTimeout(
          () =>
            resolve({
              healthy: false,
              containerUuid: "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
              latestXid: 9042,
              totalBlocksChecked: 18_204,
              totalBlocksFailed: 1,
              checks: [
                {
                  scope: "Checkpoints",
                  status: "warn",
                  blocksChecked: 8,
                  blocksFailed: 1,
                  message: "Checkpoint xid 9040 has a bad checksum; the newest one is valid.",
                },
                {
                  scope: "Container object map",
                  status: "pass",
                  blocksChecked: 412,
                  blocksFailed: 0,
                  message: "All object map nodes verified.",
                },
                {
                  scope: "Volume 'Macintosh HD - Data'",
                  status: "pass",
                  blocksChecked: 15_020,
                  blocksFailed: 0,
                  message: "File-system tree verified.",
                },
                {
                  scope: "Volume 'Macintosh HD'",
                  status: "pass",
                  blocksChecked: 2_764,
                  blocksFailed: 0,
                  message: "File-system tree verified.",
                },
                {
                  scope: "Volume 'Vault'",
                  status: "locked",
                  blocksChecked: 0,
                  blocksFailed: 0,
                  message: "Volume is encrypted and locked.",
                },
              ],
            }),
          900,
        ),
      );
    },
    export_apfs_path: (args) => {
      state.volumeArgument(args);
      const found = state.node(String(args.apfsPath)).record;
      return {
        filesExported: found.kind === "directory" ? state.children(found.path).length : 1,
        dirsCreated: found.kind === "directory" ? 1 : 0,
        symlinksExported: 0,
        bytesWritten: found.sizeBytes,
        sha256: args.verifySha256 ? "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08" : null,
        destination: join(String(args.destDir), found.name || "volume"),
        warnings:
          found.kind === "directory"
            ? [`Skipped special device/socket entry: ${join(found.path, "agent.sock")}`]
            : [],
      };
    },
    open_apfs_entry_in_os: () => {
      throw "Ham APFS disk imajlarındaki dosyaları işletim sisteminde açmak için önce Dışa Aktar veya Sanal Sürücü (WebDAV) kullanın.";
    },
  };
}
