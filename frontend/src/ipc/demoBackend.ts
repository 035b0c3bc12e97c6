// A small made-up container that answers every command in memory, so that the page can be run
// and looked at in a plain browser. Changes are staged as on a disk image and never leave memory.
import type {
  ContainerSummary,
  DiskScan,
  DriveInfo,
  EntryKind,
  EntryRecord,
  FilePreview,
  MutationResult,
  OverlayAction,
  OverlayChange,
  SnapshotInfo,
  SourceSummary,
  VolumeInfo,
} from "../types/backend";
import { createFakeBridge, type CommandHandler, type FakeBridge } from "./fakeBridge";

const NOT_OPEN = "No APFS disk or image is currently open.";
const DEMO_PASSPHRASE = "demo";
const BIG_FOLDER = "/Big Folder";
const BIG_FOLDER_SIZE = 100_000;
const TINY_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAABRklEQVR42hXMIW5YIQAA0B2iB9gBOAAH4ADoBVVFJhvUFKlsUFWkskFV/Uw2qClSuQtt74tn37eHH+ffdwKRRKZQaXQGk8XF5vDt4VFAIJLIFCqNzmCyuNicxzv4KSAQSWQKlUZnMFlcbM7PO3gSEIgkMoVKozOYLC425+kOfgkIRBKZQqXRGUwWF5vz6w6eBQQiiUyh0ugMJouLzXm+gxcBgUgiU6g0OoPJ4mJzXu7gVUAgksgUKo3OYLK42JzXO3gTEIgkMoVKozOYLC425+0O3gUEIolModLoDCaLi815v4MPAYFIIlOoNDqDyeJicz7u4LeAQCSRKVQancFkcbE5v+/gU0AgksgUKo3OYLK42JzPO/gjIBBJZAqVRmcwWVxszp87+BIQiCQyhUqjM5gsLjbn6w7+CghEEplCpdEZTBYXm8N/ldTLH0RVPCkAAAAASUVORK5CYII=";

const parentOf = (path: string) => {
  const slash = path.lastIndexOf("/");
  return slash <= 0 ? "/" : path.slice(0, slash);
};
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);
const join = (folder: string, name: string) => (folder === "/" ? `/${name}` : `${folder}/${name}`);
const normalise = (path: string) =>
  "/" +
  path
    .trim()
    .replace(/\\/g, "/")
    .split("/")
    .filter((part) => part !== "" && part !== ".")
    .join("/");

interface Node {
  record: EntryRecord;
  content?: string;
}

function record(path: string, kind: EntryKind, sizeBytes = 0, extra: Partial<EntryRecord> = {}): EntryRecord {
  const folder = kind === "directory";
  return {
    inode: 16 + path.length * 7,
    privateId: 16 + path.length * 7,
    name: nameOf(path),
    path,
    kind,
    sizeBytes,
    allocedBytes: Math.ceil(sizeBytes / 4096) * 4096,
    mode: folder ? 0o40755 : kind === "symlink" ? 0o120755 : 0o100644,
    permissions: folder ? "drwxr-xr-x" : kind === "symlink" ? "lrwxr-xr-x" : "-rw-r--r--",
    uid: 501,
    gid: 20,
    createdIso: "2024-02-11T09:30:00Z",
    modifiedIso: "2024-06-03T17:45:12Z",
    accessedIso: "2024-06-04T08:00:00Z",
    isCompressed: false,
    compressionLabel: null,
    symlinkTarget: null,
    xattrCount: 0,
    ...extra,
  };
}

function volume(index: number, name: string, role: string, extra: Partial<VolumeInfo> = {}): VolumeInfo {
  return {
    index,
    oid: 1026 + index,
    name,
    uuid: `6D3C2E1A-4B5F-4C7D-9E8F-0A1B2C3D4E${(index + 10).toString(16).toUpperCase()}`,
    role,
    isEncrypted: false,
    isUnlocked: false,
    isCaseInsensitive: true,
    isSealed: false,
    usedBytes: 48_318_382_080,
    quotaBytes: 0,
    reserveBytes: 0,
    numFiles: 412_337,
    numDirectories: 88_102,
    numSymlinks: 3_214,
    numSnapshots: 2,
    formattedBy: "apfs_demo",
    lastModIso: "2024-06-04T08:00:00Z",
    ...extra,
  };
}

function demoTree(): Map<string, Node> {
  const tree = new Map<string, Node>();
  const add = (path: string, kind: EntryKind, size = 0, extra: Partial<EntryRecord> = {}, content?: string) =>
    tree.set(path, {
      record: record(path, kind, size, extra),
      ...(content === undefined ? {} : { content }),
    });
  add("/", "directory");
  for (const folder of ["/Applications", "/Library", "/Users", "/Users/ada", "/Users/ada/Documents"])
    add(folder, "directory");
  add("/Users/ada/Desktop", "directory");
  add("/Users/ada/Pictures", "directory");
  add("/.fseventsd", "directory");
  add("/Users/ada/.zshrc", "file", 96, {}, "export PATH=$HOME/bin:$PATH\nalias ll='ls -la'\n");
  add("/README.md", "file", 58, {}, "# Demo volume\n\nEverything here lives in the page's memory.\n");
  add("/Users/ada/Documents/report.txt", "file", 41, {}, "Quarterly report\n\nAll figures are made up.\n");
  add("/Users/ada/Documents/windows-notes.txt", "file", 27, {}, "line one\r\nline two\r\n");
  add("/Users/ada/Documents/server.log", "file", 5_242_880, {
    isCompressed: true,
    compressionLabel: "LZFSE (ResourceFork)",
  });
  add("/Users/ada/Documents/budget.numbers", "file", 1_832_004, { xattrCount: 2 });
  add("/Users/ada/Pictures/tile.png", "file", 384);
  add("/Applications/Notes.app", "directory");
  add("/Users/ada/latest", "symlink", 9, { symlinkTarget: "Documents" });
  add(BIG_FOLDER, "directory");
  return tree;
}

function bigFolder(tree: Map<string, Node>) {
  for (let i = 0; i < BIG_FOLDER_SIZE; i++) {
    const name = `item-${String(i).padStart(6, "0")}${i % 10 === 0 ? ".txt" : i % 7 === 0 ? ".jpg" : ".bin"}`;
    const path = join(BIG_FOLDER, name);
    tree.set(path, { record: record(path, i % 1000 === 0 ? "directory" : "file", (i * 7919) % 9_000_000) });
  }
}

const snapshots: SnapshotInfo[] = [
  {
    name: "com.apple.TimeMachine.2024-06-03-174512.local",
    xid: 9041,
    extentrefTreeOid: 77_120,
    sblockOid: 77_001,
    createTimeIso: "2024-06-03T17:45:12Z",
    changeTimeIso: null,
    dataless: false,
  },
  {
    name: "com.apple.os.update-7C1F",
    xid: 8120,
    extentrefTreeOid: 70_002,
    sblockOid: 69_990,
    createTimeIso: "2024-05-20T06:02:00Z",
    changeTimeIso: null,
    dataless: true,
  },
];

const diskScan: DiskScan = {
  os: "linux",
  elevatedHint: null,
  disks: [
    {
      identifier: "sda",
      devicePath: "/dev/sda",
      model: "Samsung SSD 870",
      transport: "sata",
      sizeBytes: 500_107_862_016,
      isInternal: true,
      isRemovable: false,
      isDiskImage: false,
      isSynthesized: false,
      hasApfs: false,
      primaryMountPoint: "/",
      primaryVolumeName: "root",
      partitions: [],
    },
    {
      identifier: "sdb",
      devicePath: "/dev/sdb",
      model: "SanDisk Extreme",
      transport: "usb",
      sizeBytes: 1_000_204_886_016,
      isInternal: false,
      isRemovable: true,
      isDiskImage: false,
      isSynthesized: false,
      hasApfs: true,
      primaryMountPoint: null,
      primaryVolumeName: "Backup",
      partitions: [],
    },
    {
      identifier: "loop0",
      devicePath: "/dev/loop0",
      model: "Loop device",
      transport: "virtual",
      sizeBytes: 2_147_483_648,
      isInternal: false,
      isRemovable: false,
      isDiskImage: true,
      isSynthesized: true,
      hasApfs: true,
      primaryMountPoint: null,
      primaryVolumeName: null,
      partitions: [],
    },
  ],
};

/** The page's host for development: an in-memory source with three volumes and a disk list. */
export function createDemoBackend(): FakeBridge {
  let tree = demoTree();
  let open: SourceSummary | null = null;
  let changes = new Map<string, OverlayChange>();
  const drives: DriveInfo[] = [];
  let bigFolderMade = false;

  const volumes = () => [
    volume(0, "Macintosh HD - Data", "Data"),
    volume(1, "Macintosh HD", "System", { isSealed: true, usedBytes: 11_811_160_064 }),
    volume(2, "Vault", "User", { isEncrypted: true, isCaseInsensitive: false, usedBytes: 2_147_483_648 }),
  ];
  const containerOf = (list: VolumeInfo[]): ContainerSummary => ({
    uuid: "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0",
    blockSize: 4096,
    blockCount: 61_035_156,
    totalBytes: 250_000_000_000,
    freeBytes: 187_722_977_280,
    usedBytes: 62_277_022_720,
    latestXid: 9042,
    checkpointCount: 8,
    hasKeylocker: false,
    sourceKind: "raw",
    volumes: list,
  });

  const need = () => {
    if (!open) throw NOT_OPEN;
    return open;
  };
  const node = (path: string) => {
    const found = tree.get(normalise(path));
    if (!found) throw `Path not found in APFS volume: ${normalise(path)}`;
    return found;
  };
  const overlay = () => ({
    active: changes.size > 0,
    stagingDir: "/tmp/brackwen-demo-overlay",
    changeCount: changes.size,
    changes: [...changes.values()].sort((a, b) => (a.path < b.path ? -1 : 1)),
  });
  const stage = (path: string, action: OverlayAction, sizeBytes = 0, renamedFrom: string | null = null) =>
    changes.set(path, { path, action, sizeBytes, renamedFrom });
  const answer = (affectedPath: string, count = 1): MutationResult => ({
    mode: "safe-overlay",
    affectedPath,
    count,
    overlay: overlay(),
  });
  const checkName = (raw: unknown) => {
    const name = String(raw).trim();
    if (!name || name === "." || name === ".." || /[/\\\0]/.test(name))
      throw `Geçersiz dosya/klasör adı: '${name}'`;
    return name;
  };
  const volumeArgument = (args: Record<string, unknown>) => {
    const index = Number(args.volumeIndex);
    const found = need().container.volumes[index];
    if (!found) throw `Volume not found: index ${index}`;
    if (found.isEncrypted && !found.isUnlocked)
      throw "Volume is encrypted and locked. Unlock with a valid passphrase first.";
    return found;
  };
  const children = (folder: string) =>
    [...tree.values()]
      .map((item) => item.record)
      .filter((item) => item.path !== "/" && parentOf(item.path) === folder)
      .sort(
        (a, b) =>
          Number(b.kind === "directory") - Number(a.kind === "directory") ||
          a.name.toLowerCase().localeCompare(b.name.toLowerCase()),
      );
  const moveTree = (from: string, to: string) => {
    for (const [path, item] of [...tree]) {
      if (path !== from && !path.startsWith(`${from}/`)) continue;
      tree.delete(path);
      const moved = to + path.slice(from.length);
      tree.set(moved, { ...item, record: { ...item.record, path: moved, name: nameOf(moved) } });
    }
  };
  const freeName = (folder: string, name: string) => {
    if (!tree.has(join(folder, name))) return name;
    const dot = name.lastIndexOf(".");
    const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
    for (let i = 1; i < 1000; i++) {
      const candidate = `${stem} copy${i === 1 ? "" : ` ${i}`}${ext}`;
      if (!tree.has(join(folder, candidate))) return candidate;
    }
    throw "No free name";
  };

  const handlers: Record<string, CommandHandler> = {
    get_app_info: () => ({
      version: "1.3.1",
      build: "131",
      capabilities: {
        os: "linux",
        arch: "x86_64",
        webdavSupported: true,
        nativeMountTool: "gio mount",
        fuseAvailable: false,
        winfspAvailable: false,
        apfsFuseAvailable: false,
        mountGuidance:
          "Start Virtual Drive and mount it with your file manager or gio mount — no kernel driver required.",
      },
    }),
    discover_disks: () => new Promise((resolve) => setTimeout(() => resolve(diskScan), 600)),
    open_apfs_source: ({ path }) => {
      const text = String(path);
      if (!/\.(dmg|img|raw|dd|bin|sparseimage|sparsebundle)$/i.test(text) && !text.startsWith("/dev/"))
        throw "No APFS container or partition found in source";
      tree = demoTree();
      bigFolderMade = false;
      changes = new Map();
      open = {
        sourcePath: text,
        sourceKind: text.endsWith(".sparsebundle")
          ? "sparsebundle"
          : text.endsWith(".dmg")
            ? "udif-dmg"
            : "raw",
        partitionMap: {
          scheme: "gpt",
          sectorSize: 512,
          diskGuid: "9A8B7C6D-5E4F-4321-8765-43210FEDCBA9",
          totalSizeBytes: 250_059_350_016,
          partitions: [
            {
              index: 0,
              name: "EFI System Partition",
              typeGuid: "C12A7328-F81F-11D2-BA4B-00A0C93EC93B",
              typeLabel: "EFI System",
              uniqueGuid: "11111111-2222-3333-4444-555555555555",
              startLba: 40,
              endLba: 409_639,
              offsetBytes: 20_480,
              sizeBytes: 209_715_200,
              isApfs: false,
            },
            {
              index: 1,
              name: "Macintosh HD",
              typeGuid: "7C3457EF-0000-11AA-AA11-00306543ECAC",
              typeLabel: "Apple APFS",
              uniqueGuid: "66666666-7777-8888-9999-000000000000",
              startLba: 409_640,
              endLba: 488_397_127,
              offsetBytes: 209_735_680,
              sizeBytes: 249_849_593_856,
              isApfs: true,
            },
          ],
        },
        selectedPartitionIndex: 1,
        container: containerOf(volumes()),
        checkpoints: [
          { blockPaddr: 1, xid: 9042, checksumValid: true, volumeCount: 3, isLatest: true },
          { blockPaddr: 2, xid: 9041, checksumValid: true, volumeCount: 3, isLatest: false },
          { blockPaddr: 3, xid: 9040, checksumValid: false, volumeCount: 3, isLatest: false },
        ],
      };
      return open;
    },
    close_apfs_source: () => {
      open = null;
      drives.length = 0;
      changes = new Map();
      return null;
    },
    unlock_apfs_volume: ({ volumeIndex, passphrase }) => {
      const current = need();
      const index = Number(volumeIndex);
      if (!current.container.volumes[index]) throw `Volume not found: index ${index}`;
      if (passphrase !== DEMO_PASSPHRASE)
        throw "Incorrect passphrase or unsupported APFS keybag encryption method.";
      const list = current.container.volumes.map((item) =>
        item.index === index ? { ...item, isUnlocked: true } : item,
      );
      open = { ...current, container: containerOf(list) };
      return open.container;
    },
    list_apfs_dir: (args) => {
      volumeArgument(args);
      const path = normalise(String(args.path));
      if (path === BIG_FOLDER && !bigFolderMade) {
        bigFolder(tree);
        bigFolderMade = true;
      }
      if (node(path).record.kind !== "directory") throw `Not a directory: ${path}`;
      return children(path);
    },
    stat_apfs_entry: (args) => {
      volumeArgument(args);
      const found = node(String(args.path)).record;
      return {
        entry: found,
        nlinkOrChildren: found.kind === "directory" ? children(found.path).length : 1,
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
      };
    },
    preview_apfs_file: (args): FilePreview => {
      volumeArgument(args);
      const found = node(String(args.path));
      if (found.record.kind !== "file") throw `Not a regular file: ${found.record.path}`;
      const base = {
        path: found.record.path,
        totalSize: found.record.sizeBytes,
        hexLines: ["00000000  48 65 6c 6c 6f  |Hello           |"],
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
      volumeArgument(args);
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
      return [...tree.values()]
        .map((item) => item.record)
        .filter((item) => item.path !== start && (start === "/" || item.path.startsWith(`${start}/`)))
        .filter((item) => matches(item.name))
        .filter((item) => extension === null || item.name.toLowerCase().endsWith(`.${extension}`))
        .slice(0, 500);
    },
    list_apfs_snapshots: (args) => (Number(args.volumeIndex) === 0 ? snapshots : []),
    analyze_apfs_space: (args) => {
      volumeArgument(args);
      const files = [...tree.values()].map((item) => item.record).filter((item) => item.kind === "file");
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
      const folders = [...tree.values()]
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
      };
    },
    verify_apfs_integrity: () => {
      need();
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
      volumeArgument(args);
      const found = node(String(args.apfsPath)).record;
      return {
        filesExported: found.kind === "directory" ? children(found.path).length : 1,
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
    start_webdav_drive: (args) => {
      const found = volumeArgument(args);
      const port = Number(args.port) || 49_152 + drives.length;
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
      drives.push(info);
      return { info, token: crypto.randomUUID().replace(/-/g, "") };
    },
    stop_webdav_drive: ({ id }) => {
      const at = drives.findIndex((drive) => drive.id === id);
      if (at >= 0) drives.splice(at, 1);
      return at >= 0;
    },
    list_webdav_drives: () => [...drives],
    attach_webdav_os: ({ url }) => {
      if (!String(url).startsWith("http://127.0.0.1:"))
        throw "Only localhost (127.0.0.1) Brackwen WebDAV URLs are permitted.";
      throw "Windows 'net use' failed (ensure WebClient service is running): not available in this demo";
    },
    safe_eject_physical_disk: ({ devicePath }) => {
      const disk = diskScan.disks.find(
        (item) => item.devicePath === devicePath || item.identifier === devicePath,
      );
      if (disk?.isInternal)
        throw `Safety guard refused to eject internal system disk '${String(devicePath)}'.`;
      throw `Eject ${String(devicePath)} from your file manager first.`;
    },
    clone_apfs_image: ({ sourcePath, destPath, verifySha256 }) => ({
      sourcePath,
      destinationPath: destPath,
      bytesCopied: 250_059_350_016,
      sha256: verifySha256 ? "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae" : null,
    }),
    create_portable_access_kit: ({ destDir }) =>
      ["README-Brackwen.md", "Open-APFS-Windows.ps1", "open-apfs-linux.sh"].map((name) =>
        join(String(destDir), name),
      ),
    create_apfs_folder: (args) => {
      volumeArgument(args);
      const path = join(normalise(String(args.parentPath)), checkName(args.name));
      tree.set(path, { record: record(path, "directory", 0, { compressionLabel: "Overlay (+Yeni)" }) });
      stage(path, "mkdir");
      return answer(path);
    },
    save_apfs_text_file: (args) => {
      volumeArgument(args);
      const path = normalise(String(args.path));
      if (path === "/") throw "Invalid overlay target path";
      const content = String(args.content);
      const size = new TextEncoder().encode(content).length;
      tree.set(path, {
        record: record(path, "file", size, { compressionLabel: "Overlay (modified)" }),
        content,
      });
      stage(path, "modified", size);
      return answer(path);
    },
    rename_apfs_entry: (args) => {
      volumeArgument(args);
      const from = normalise(String(args.oldPath));
      if (from === "/") throw "Birim kökü yeniden adlandırılamaz.";
      node(from);
      const to = join(parentOf(from), checkName(args.newName));
      moveTree(from, to);
      stage(from, "deleted");
      stage(to, "renamed", tree.get(to)?.record.sizeBytes ?? 0, from);
      return answer(to);
    },
    delete_apfs_entry: (args) => {
      volumeArgument(args);
      const path = normalise(String(args.path));
      if (path === "/") throw "Cannot delete volume root.";
      node(path);
      for (const key of [...tree.keys()]) if (key === path || key.startsWith(`${path}/`)) tree.delete(key);
      stage(path, "deleted");
      return answer(parentOf(path));
    },
    transfer_apfs_entries: (args) => {
      volumeArgument(args);
      const sources = (args.sources as string[]).map(normalise);
      for (const from of sources) {
        if (from === "/") throw "Birim kökü taşınamaz veya kopyalanamaz.";
        const item = node(from);
        const folder = args.mode === "duplicate" ? parentOf(from) : normalise(String(args.destDir));
        if (folder === from || folder.startsWith(`${from}/`))
          throw "Bir klasör kendi içine taşınamaz veya kopyalanamaz.";
        const to = join(folder, args.mode === "move" ? item.record.name : freeName(folder, item.record.name));
        if (args.mode === "move") {
          moveTree(from, to);
          stage(from, "deleted");
          stage(to, "moved", item.record.sizeBytes);
        } else {
          tree.set(to, { ...item, record: { ...item.record, path: to, name: nameOf(to) } });
          stage(to, item.record.kind === "directory" ? "mkdir" : "added", item.record.sizeBytes);
        }
      }
      return answer(normalise(String(args.destDir)), sources.length);
    },
    import_files_to_apfs: (args) => {
      volumeArgument(args);
      const folder = normalise(String(args.destDir));
      const hostPaths = args.hostPaths as string[];
      for (const hostPath of hostPaths) {
        const name = nameOf(normalise(hostPath));
        if (!name) throw "Invalid source filename";
        const path = join(folder, name);
        tree.set(path, { record: record(path, "file", 2048, { compressionLabel: "Overlay (added)" }) });
        stage(path, "added", 2048);
      }
      return answer(folder, hostPaths.length);
    },
    open_apfs_entry_in_os: () => {
      throw "Ham APFS disk imajlarındaki dosyaları işletim sisteminde açmak için önce Dışa Aktar veya Sanal Sürücü (WebDAV) kullanın.";
    },
    get_overlay_summary: () => (open ? overlay() : null),
    apply_overlay_to_dir: () => {
      need();
      return [...changes.values()].filter((change) => change.action !== "deleted").length;
    },
    clear_overlay: () => {
      need();
      changes = new Map();
      return null;
    },
  };

  // Every command but the five answered on the window's own thread needs an open source.
  const withoutSource = new Set([
    "get_app_info",
    "discover_disks",
    "open_apfs_source",
    "close_apfs_source",
    "list_webdav_drives",
    "stop_webdav_drive",
    "clone_apfs_image",
    "create_portable_access_kit",
    "safe_eject_physical_disk",
    "get_overlay_summary",
    "attach_webdav_os",
  ]);
  const bridge = createFakeBridge(
    Object.fromEntries(
      Object.entries(handlers).map(([command, handler]) => [
        command,
        async (args: Record<string, unknown>) => {
          // A little latency, so that loading states show as they would.
          await new Promise((resolve) => setTimeout(resolve, 60));
          if (!withoutSource.has(command)) need();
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
  return bridge;
}
