// The back end's answers, as the page reads them. Keys are the back end's own (camelCase);
// a field the page never reads is still typed where the answer always carries it.

export interface MountCapabilities {
  os: string;
  arch: string;
  webdavSupported: boolean;
  nativeMountTool: string | null;
  fuseAvailable: boolean;
  winfspAvailable: boolean;
  apfsFuseAvailable: boolean;
  mountGuidance: string;
}

export interface AppInfo {
  version: string;
  build: string;
  capabilities: MountCapabilities;
}

export interface DiskPartition {
  identifier: string;
  devicePath: string;
  name: string;
  fsType: string;
  sizeBytes: number;
  mountPoint: string | null;
  isApfs: boolean;
  isEncrypted: boolean;
}

export interface DiskInfo {
  identifier: string;
  devicePath: string;
  model: string;
  transport: string;
  sizeBytes: number;
  isInternal: boolean;
  isRemovable: boolean;
  isDiskImage: boolean;
  isSynthesized: boolean;
  hasApfs: boolean;
  primaryMountPoint: string | null;
  primaryVolumeName: string | null;
  partitions: DiskPartition[];
}

export interface DiskScan {
  os: string;
  elevatedHint: string | null;
  disks: DiskInfo[];
}

export type SourceKind = "raw" | "block-device" | "udif-dmg" | "sparsebundle" | "mounted-apfs";

export interface PartitionInfo {
  index: number;
  name: string;
  typeGuid: string;
  typeLabel: string;
  uniqueGuid: string;
  startLba: number;
  endLba: number;
  offsetBytes: number;
  sizeBytes: number;
  isApfs: boolean;
}

export interface PartitionMap {
  scheme: string;
  sectorSize: number;
  diskGuid: string | null;
  totalSizeBytes: number;
  partitions: PartitionInfo[];
}

export interface CheckpointInfo {
  blockPaddr: number;
  xid: number;
  checksumValid: boolean;
  volumeCount: number;
  /** The checkpoint that is shown. */
  isInUse: boolean;
  /** The newest with a valid checksum; when it is not the one in use, it could not be read whole. */
  isNewest: boolean;
}

export interface VolumeInfo {
  index: number;
  oid: number;
  name: string;
  uuid: string;
  role: string;
  isEncrypted: boolean;
  isUnlocked: boolean;
  isCaseInsensitive: boolean;
  isSealed: boolean;
  usedBytes: number;
  quotaBytes: number;
  reserveBytes: number;
  numFiles: number;
  numDirectories: number;
  numSymlinks: number;
  numSnapshots: number;
  formattedBy: string;
  lastModIso: string | null;
}

export interface ContainerSummary {
  uuid: string;
  blockSize: number;
  blockCount: number;
  totalBytes: number;
  freeBytes: number | null;
  usedBytes: number | null;
  latestXid: number;
  checkpointCount: number;
  hasKeylocker: boolean;
  sourceKind: string;
  volumes: VolumeInfo[];
}

export interface SourceSummary {
  sourcePath: string;
  sourceKind: SourceKind;
  partitionMap: PartitionMap;
  selectedPartitionIndex: number;
  container: ContainerSummary;
  checkpoints: CheckpointInfo[];
  /** What the person must know before trusting what is shown; empty when all is well. */
  warnings: string[];
}

export type EntryKind = "directory" | "file" | "symlink" | "other";

export interface EntryRecord {
  inode: number;
  privateId: number;
  name: string;
  path: string;
  kind: EntryKind;
  sizeBytes: number;
  allocedBytes: number;
  mode: number;
  permissions: string;
  uid: number;
  gid: number;
  createdIso: string | null;
  modifiedIso: string | null;
  accessedIso: string | null;
  isCompressed: boolean;
  compressionLabel: string | null;
  symlinkTarget: string | null;
  xattrCount: number;
}

export interface XattrInfo {
  name: string;
  sizeBytes: number;
  inline: boolean;
  previewUtf8: string | null;
  previewHex: string;
}

export interface ExtentInfo {
  logicalOffset: number;
  lengthBytes: number;
  physBlock: number;
  cryptoId: number;
}

export interface EntryDetails {
  entry: EntryRecord;
  nlinkOrChildren: number;
  bsdFlags: number;
  internalFlags: number;
  xattrs: XattrInfo[];
  extents: ExtentInfo[];
  warnings: string[];
}

export type PreviewKind = "image" | "text" | "binary";

export interface FilePreview {
  path: string;
  totalSize: number;
  previewBytes: number;
  kind: PreviewKind;
  mime: string;
  text: string | null;
  dataUrl: string | null;
  hexLines: string[];
  warnings: string[];
}

export interface SnapshotInfo {
  name: string;
  xid: number;
  extentrefTreeOid: number;
  sblockOid: number;
  createTimeIso: string | null;
  changeTimeIso: string | null;
  dataless: boolean;
}

export interface SpaceItem {
  path: string;
  name: string;
  sizeBytes: number;
  fileCount: number;
  percent: number;
}

export interface ExtensionTally {
  extension: string;
  count: number;
  totalBytes: number;
  percent: number;
}

export interface SpaceReport {
  rootPath: string;
  totalBytes: number;
  totalFiles: number;
  totalDirs: number;
  topFolders: SpaceItem[];
  topFiles: SpaceItem[];
  byExtension: ExtensionTally[];
  /** What the walk could not count, and where the depth limit stopped it. */
  warnings: string[];
}

export interface SearchResults {
  entries: EntryRecord[];
  /** What the walk could not read, and where the depth limit stopped it. */
  warnings: string[];
}

export type CheckStatus = "pass" | "warn" | "fail" | "locked";

export interface IntegrityCheck {
  scope: string;
  status: CheckStatus;
  blocksChecked: number;
  blocksFailed: number;
  message: string;
}

export interface IntegrityReport {
  healthy: boolean;
  containerUuid: string;
  latestXid: number;
  totalBlocksChecked: number;
  totalBlocksFailed: number;
  checks: IntegrityCheck[];
}

export interface ExportSummary {
  filesExported: number;
  dirsCreated: number;
  symlinksExported: number;
  bytesWritten: number;
  sha256: string | null;
  destination: string;
  warnings: string[];
}

export interface CloneSummary {
  sourcePath: string;
  destinationPath: string;
  bytesCopied: number;
  sha256: string | null;
}

export type OverlayAction = "mkdir" | "added" | "moved" | "renamed" | "modified" | "deleted";

export interface OverlayChange {
  path: string;
  action: OverlayAction;
  sizeBytes: number;
  renamedFrom: string | null;
}

export interface OverlaySummary {
  active: boolean;
  stagingDir: string;
  changeCount: number;
  changes: OverlayChange[];
}

export type MutationMode = "safe-overlay" | "native-rw";

export interface MutationResult {
  mode: MutationMode;
  affectedPath: string;
  count: number;
  overlay: OverlaySummary | null;
  /** What the change left out, each named: the links, FIFOs and sockets of an import. */
  warnings: string[];
}

/** What a write into a host folder would replace there, as its dry run answers it; handed back as the agreement. */
export interface ReplacePlan {
  /** Tells the destination folder from any other that takes its path later. */
  folder: string;
  /** Every file in the way, relative to the destination. */
  paths: string[];
}

export interface DriveInfo {
  id: string;
  volumeIndex: number;
  volumeName: string;
  snapshotName: string | null;
  port: number;
  url: string;
  username: string;
  requireAuth: boolean;
  windowsCmd: string;
  linuxCmd: string;
  macosCmd: string;
}

export interface DriveStartResult {
  info: DriveInfo;
  token: string;
}

export interface AttachResult {
  mounted: boolean;
  target: string;
  message: string;
}

export type TransferMode = "copy" | "move" | "duplicate";
