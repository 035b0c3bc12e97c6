// Records for store tests: a small source and folders that a fake host answers from.
import { createFakeBridge, installBridge, type FakeBridge } from "../ipc/fakeBridge";
import type {
  ContainerSummary,
  EntryRecord,
  MutationResult,
  OverlaySummary,
  SourceSummary,
  VolumeInfo,
} from "../types/backend";
import { createUiStore, type UiStoreHook } from "./uiStore";

export function volume(index: number, name: string, extra: Partial<VolumeInfo> = {}): VolumeInfo {
  return {
    index,
    oid: 1000 + index,
    name,
    uuid: `UUID-${index}`,
    role: "Data",
    isEncrypted: false,
    isUnlocked: false,
    isCaseInsensitive: true,
    isSealed: false,
    usedBytes: 1,
    quotaBytes: 0,
    reserveBytes: 0,
    numFiles: 1,
    numDirectories: 1,
    numSymlinks: 0,
    numSnapshots: 0,
    formattedBy: "test",
    lastModIso: null,
    ...extra,
  };
}

export function container(volumes: VolumeInfo[]): ContainerSummary {
  return {
    uuid: "C0FFEE00-0000-0000-0000-000000000000",
    blockSize: 4096,
    blockCount: 100,
    totalBytes: 409600,
    freeBytes: 1000,
    usedBytes: 408600,
    latestXid: 7,
    checkpointCount: 1,
    hasKeylocker: false,
    sourceKind: "raw",
    volumes,
  };
}

export function source(path: string, volumes: VolumeInfo[], sourceKind = "raw"): SourceSummary {
  return {
    sourcePath: path,
    sourceKind: sourceKind as SourceSummary["sourceKind"],
    partitionMap: { scheme: "gpt", sectorSize: 512, diskGuid: null, totalSizeBytes: 1, partitions: [] },
    selectedPartitionIndex: 0,
    container: container(volumes),
    checkpoints: [],
    warnings: [],
  };
}

export function entry(path: string, kind: EntryRecord["kind"] = "file"): EntryRecord {
  return {
    inode: path.length,
    privateId: path.length,
    name: path.slice(path.lastIndexOf("/") + 1),
    path,
    kind,
    sizeBytes: 10,
    allocedBytes: 4096,
    mode: 0o644,
    permissions: "-rw-r--r--",
    uid: 501,
    gid: 20,
    createdIso: null,
    modifiedIso: null,
    accessedIso: null,
    isCompressed: false,
    compressionLabel: null,
    symlinkTarget: null,
    xattrCount: 0,
  };
}

export function overlay(changeCount: number): OverlaySummary {
  return { active: changeCount > 0, stagingDir: "/tmp/stage", changeCount, changes: [] };
}

export function mutation(affectedPath: string, extra: Partial<MutationResult> = {}): MutationResult {
  return { mode: "safe-overlay", affectedPath, count: 1, overlay: overlay(1), warnings: [], ...extra };
}

/** A promise that the test settles by hand, to order answers as a race would. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** A host whose folders list from `folders` (path → entries) and whose other commands answer plainly. */
export function standardBridge(folders: Record<string, EntryRecord[]> = {}): FakeBridge {
  return createFakeBridge({
    list_apfs_dir: ({ path }) => {
      const listed = folders[path as string];
      if (!listed) throw `Path not found in APFS volume: ${path as string}`;
      return listed;
    },
    list_apfs_snapshots: () => [],
    // Nothing is open in the back end until the test opens it.
    get_active_source: () => null,
    get_overlay_summary: () => null,
    stat_apfs_entry: ({ path }) => {
      const found = Object.values(folders)
        .flat()
        .find((item) => item.path === path);
      if (!found) throw `Path not found in APFS volume: ${path as string}`;
      return {
        entry: found,
        nlinkOrChildren: 1,
        bsdFlags: 0,
        internalFlags: 0,
        xattrs: [],
        extents: [],
        warnings: [],
      };
    },
    preview_apfs_file: ({ path }) => ({
      path,
      totalSize: 5,
      previewBytes: 5,
      kind: "text",
      mime: "text/plain",
      text: "hello",
      dataUrl: null,
      hexLines: [],
    }),
  });
}

export interface Harness {
  bridge: FakeBridge;
  store: UiStoreHook;
}

/** A fresh store on a fake host; with `open`, the source is already open. */
export async function harness(
  folders: Record<string, EntryRecord[]>,
  open?: SourceSummary,
): Promise<Harness> {
  const bridge = standardBridge(folders);
  installBridge(bridge);
  const store = createUiStore();
  if (open) {
    bridge.handle("open_apfs_source", () => open);
    await store.getState().openSourcePath(open.sourcePath);
    bridge.calls.length = 0;
    store.setState({ toasts: [] });
  }
  return { bridge, store };
}
