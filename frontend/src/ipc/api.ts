import type {
  AppInfo,
  AttachResult,
  CloneSummary,
  ContainerSummary,
  DiskScan,
  DriveInfo,
  DriveStartResult,
  EntryDetails,
  EntryRecord,
  ExportSummary,
  FilePreview,
  IntegrityReport,
  MutationResult,
  OverlaySummary,
  ReplacePlan,
  SnapshotInfo,
  SourceSummary,
  SearchResults,
  SpaceReport,
  TransferMode,
} from "../types/backend";
import { hostBridge } from "./bridge";

// Answers are passed on as the back end gives them, and rejections with the back end's text.
// Optional arguments are always sent, as null, so the command sees the key.
async function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await hostBridge().invoke(command, args)) as T;
}

const orNull = <T>(value: T | null | undefined): T | null => value ?? null;
const textOrNull = (answer: unknown): string | null => (typeof answer === "string" ? answer : null);

const IMAGE_FILTER = {
  name: "APFS Disk Images",
  extensions: ["dmg", "img", "raw", "dd", "bin", "sparseimage"],
};
const RAW_IMAGE_FILTER = { name: "Raw Disk Image", extensions: ["img"] };

/** How the back end refuses to write over files that the destination already has: "{N} existing file(s) would be replaced: {names}". */
export const REPLACE_REFUSAL = /^(\d+) existing files? would be replaced: /;

/**
 * A write into a host folder. It replaces nothing there unless handed back the plan of its dry run, which the user
 * agreed to once shown it whole; the agreement holds for that folder as it then was and for the files listed alone.
 */
export interface HostWrite<T> {
  /** Without `agreed`, refused with `REPLACE_REFUSAL` when anything is in the way, with nothing written. */
  send(agreed?: ReplacePlan): Promise<T>;
  /** Writes nothing: all that `send` would replace. */
  plan(): Promise<ReplacePlan>;
}

function hostWrite<T>(command: string, args: Record<string, unknown>): HostWrite<T> {
  return {
    send: (agreed) => call<T>(command, agreed ? { ...args, replace: agreed } : args),
    plan: () => call<ReplacePlan>(command, { ...args, dryRun: true }),
  };
}

export const ipcApi = {
  getAppInfo: () => call<AppInfo>("get_app_info"),
  discoverDisks: (force = false) => call<DiskScan>("discover_disks", { force }),
  openSource: (path: string, partitionIndex?: number | null) =>
    call<SourceSummary>("open_apfs_source", { path, partitionIndex: orNull(partitionIndex) }),
  /** The source that the back end holds open, for a page that starts while one is. */
  getActiveSource: () => call<SourceSummary | null>("get_active_source"),
  closeSource: () => call<null>("close_apfs_source"),
  unlockVolume: (volumeIndex: number, passphrase: string) =>
    call<ContainerSummary>("unlock_apfs_volume", { volumeIndex, passphrase }),
  listDir: (volumeIndex: number, path: string, snapshot?: string | null) =>
    call<EntryRecord[]>("list_apfs_dir", { volumeIndex, path, snapshot: orNull(snapshot) }),
  statEntry: (volumeIndex: number, path: string, snapshot?: string | null) =>
    call<EntryDetails>("stat_apfs_entry", { volumeIndex, path, snapshot: orNull(snapshot) }),
  previewFile: (
    volumeIndex: number,
    path: string,
    snapshot?: string | null,
    offset = 0,
    maxBytes?: number | null,
  ) =>
    call<FilePreview>("preview_apfs_file", {
      volumeIndex,
      path,
      snapshot: orNull(snapshot),
      offset,
      maxBytes: orNull(maxBytes),
    }),
  searchVolume: (
    volumeIndex: number,
    startPath: string,
    query: string,
    useRegex: boolean,
    extension?: string | null,
    snapshot?: string | null,
  ) =>
    call<SearchResults>("search_apfs_volume", {
      volumeIndex,
      startPath,
      query,
      useRegex,
      extension: orNull(extension),
      snapshot: orNull(snapshot),
    }),
  listSnapshots: (volumeIndex: number) => call<SnapshotInfo[]>("list_apfs_snapshots", { volumeIndex }),
  analyzeSpace: (volumeIndex: number, startPath: string, snapshot?: string | null) =>
    call<SpaceReport>("analyze_apfs_space", { volumeIndex, startPath, snapshot: orNull(snapshot) }),
  verifyIntegrity: () => call<IntegrityReport>("verify_apfs_integrity"),
  exportPath: (
    volumeIndex: number,
    apfsPath: string,
    destDir: string,
    verifySha256: boolean,
    snapshot?: string | null,
  ) =>
    hostWrite<ExportSummary>("export_apfs_path", {
      volumeIndex,
      apfsPath,
      destDir,
      verifySha256,
      snapshot: orNull(snapshot),
    }),
  startWebDav: (volumeIndex: number, snapshot: string | null, port: number, requireAuth: boolean) =>
    call<DriveStartResult>("start_webdav_drive", { volumeIndex, snapshot, port, requireAuth }),
  stopWebDav: (id: string) => call<boolean>("stop_webdav_drive", { id }),
  listWebDav: () => call<DriveInfo[]>("list_webdav_drives"),
  /** The password of a running drive; null when none runs under this id. */
  webDavToken: (id: string) => call<string | null>("get_webdav_drive_token", { id }),
  attachWebDavOs: (
    url: string,
    driveOrMountpoint?: string | null,
    username?: string | null,
    token?: string | null,
  ) =>
    call<AttachResult>("attach_webdav_os", {
      url,
      driveOrMountpoint: orNull(driveOrMountpoint),
      username: orNull(username),
      token: orNull(token),
    }),
  safeEjectDisk: (devicePath: string) => call<string>("safe_eject_physical_disk", { devicePath }),
  cloneImage: (sourcePath: string, destPath: string, verifySha256: boolean) =>
    call<CloneSummary>("clone_apfs_image", { sourcePath, destPath, verifySha256 }),
  createPortableKit: (destDir: string) => hostWrite<string[]>("create_portable_access_kit", { destDir }),
  createFolder: (volumeIndex: number, parentPath: string, name: string) =>
    call<MutationResult>("create_apfs_folder", { volumeIndex, parentPath, name }),
  /** Into a host folder, a write as an export is; a staged import writes nothing there and is never refused so. */
  importFiles: (volumeIndex: number, destDir: string, hostPaths: string[]) =>
    hostWrite<MutationResult>("import_files_to_apfs", { volumeIndex, destDir, hostPaths }),
  /** With `createNew`, the back end refuses a path that anything has instead of saving over it. */
  saveTextFile: (
    volumeIndex: number,
    path: string,
    content: string,
    { createNew = false }: { createNew?: boolean } = {},
  ) =>
    call<MutationResult>(
      "save_apfs_text_file",
      createNew ? { volumeIndex, path, content, createNew } : { volumeIndex, path, content },
    ),
  renameEntry: (volumeIndex: number, oldPath: string, newName: string) =>
    call<MutationResult>("rename_apfs_entry", { volumeIndex, oldPath, newName }),
  deleteEntry: (volumeIndex: number, path: string) =>
    call<MutationResult>("delete_apfs_entry", { volumeIndex, path }),
  transferEntries: (volumeIndex: number, sources: string[], destDir: string, mode: TransferMode) =>
    call<MutationResult>("transfer_apfs_entries", { volumeIndex, sources, destDir, mode }),
  openEntryInOs: (volumeIndex: number, path: string, revealOnly: boolean) =>
    call<null>("open_apfs_entry_in_os", { volumeIndex, path, revealOnly }),
  getOverlaySummary: () => call<OverlaySummary | null>("get_overlay_summary"),
  applyOverlayToDir: (destDir: string) => hostWrite<number>("apply_overlay_to_dir", { destDir }),
  clearOverlay: () => call<null>("clear_overlay"),
  /** Ends the window at once, without the close request's question. */
  destroyWindow: () => hostBridge().invoke("plugin:window|destroy", {}),

  // Pickers: a cancel is no failure, it answers null or an empty list.
  pickFilesToUpload: async (): Promise<string[]> => {
    const answer = await hostBridge().openDialog({ multiple: true, directory: false });
    if (Array.isArray(answer)) return answer.filter((item): item is string => typeof item === "string");
    return typeof answer === "string" ? [answer] : [];
  },
  pickSourceImage: async (): Promise<string | null> =>
    textOrNull(await hostBridge().openDialog({ multiple: false, directory: false, filters: [IMAGE_FILTER] })),
  pickSparsebundleOrFolder: async (): Promise<string | null> =>
    textOrNull(await hostBridge().openDialog({ multiple: false, directory: true })),
  pickSaveImagePath: async (defaultPath: string): Promise<string | null> =>
    textOrNull(await hostBridge().saveDialog({ defaultPath, filters: [RAW_IMAGE_FILTER] })),
};

export type IpcApi = typeof ipcApi;
