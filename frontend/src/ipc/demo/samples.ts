// The made-up contents of the demo container.
import type {
  ContainerSummary,
  DiskScan,
  EntryKind,
  EntryRecord,
  SnapshotInfo,
  VolumeInfo,
} from "../../types/backend";
import { join, nameOf } from "./paths";

export const DEMO_PASSPHRASE = "demo";
export const BIG_FOLDER = "/Big Folder";
export const BIG_FOLDER_SIZE = 100_000;
export const TINY_PNG =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAABRklEQVR42hXMIW5YIQAA0B2iB9gBOAAH4ADoBVVFJhvUFKlsUFWkskFV/Uw2qClSuQtt74tn37eHH+ffdwKRRKZQaXQGk8XF5vDt4VFAIJLIFCqNzmCyuNicxzv4KSAQSWQKlUZnMFlcbM7PO3gSEIgkMoVKozOYLC425+kOfgkIRBKZQqXRGUwWF5vz6w6eBQQiiUyh0ugMJouLzXm+gxcBgUgiU6g0OoPJ4mJzXu7gVUAgksgUKo3OYLK42JzXO3gTEIgkMoVKozOYLC425+0O3gUEIolModLoDCaLi815v4MPAYFIIlOoNDqDyeJicz7u4LeAQCSRKVQancFkcbE5v+/gU0AgksgUKo3OYLK42JzPO/gjIBBJZAqVRmcwWVxszp87+BIQiCQyhUqjM5gsLjbn6w7+CghEEplCpdEZTBYXm8N/ldTLH0RVPCkAAAAASUVORK5CYII=";

export interface Node {
  record: EntryRecord;
  content?: string;
}

export function record(
  path: string,
  kind: EntryKind,
  sizeBytes = 0,
  extra: Partial<EntryRecord> = {},
): EntryRecord {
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

export function demoTree(): Map<string, Node> {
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

export function bigFolder(tree: Map<string, Node>) {
  for (let i = 0; i < BIG_FOLDER_SIZE; i++) {
    const name = `item-${String(i).padStart(6, "0")}${i % 10 === 0 ? ".txt" : i % 7 === 0 ? ".jpg" : ".bin"}`;
    const path = join(BIG_FOLDER, name);
    tree.set(path, { record: record(path, i % 1000 === 0 ? "directory" : "file", (i * 7919) % 9_000_000) });
  }
}

export const snapshots: SnapshotInfo[] = [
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

export const diskScan: DiskScan = {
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
export const sampleVolumes = () => [
  volume(0, "Macintosh HD - Data", "Data"),
  volume(1, "Macintosh HD", "System", { isSealed: true, usedBytes: 11_811_160_064 }),
  volume(2, "Vault", "User", { isEncrypted: true, isCaseInsensitive: false, usedBytes: 2_147_483_648 }),
];

export const containerOf = (volumes: VolumeInfo[]): ContainerSummary => ({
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
  volumes,
});
