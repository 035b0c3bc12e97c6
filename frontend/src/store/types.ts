import type {
  AppInfo,
  DiskScan,
  DriveInfo,
  EntryDetails,
  EntryRecord,
  FilePreview,
  IntegrityReport,
  OverlaySummary,
  SnapshotInfo,
  SourceSummary,
  SpaceReport,
} from "../types/backend";

export type ThemeId = "deep-sea-dark" | "deep-sea-light" | "high-contrast";
export type TabId = "explorer" | "mount" | "snapshots" | "disks" | "space" | "integrity";
export type ViewMode = "grid" | "list";
export type ToastKind = "success" | "info" | "warning" | "error";

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export interface RecentSource {
  path: string;
  label: string;
  sourceKind: string;
}

export interface ClipboardRecord {
  mode: "copy" | "move";
  paths: string[];
}

export interface Breadcrumb {
  label: string;
  path: string;
}

/** An open request held back while the close guard asks whether staged changes may be dropped. */
export type PendingOpen =
  | { kind: "path"; path: string; partitionIndex: number | null }
  | { kind: "imageDialog" }
  | { kind: "bundleDialog" };

/** The files that a write into a host folder would replace, as its dry run named them. */
export interface ReplaceQuestionState {
  /** All of them, relative to the destination. */
  paths: string[];
}

export interface SelectOptions {
  multi?: boolean;
  rangeList?: EntryRecord[];
}

export interface UiState {
  appInfo: AppInfo | null;
  theme: ThemeId;
  activeTab: TabId;
  disksReport: DiskScan | null;
  disksLoading: boolean;
  recentSources: RecentSource[];
  source: SourceSummary | null;
  activeVolumeIndex: number;
  activeSnapshot: string | null;
  currentPath: string;
  navHistory: string[];
  navIndex: number;
  viewMode: ViewMode;
  showHidden: boolean;
  entries: EntryRecord[];
  searchResults: EntryRecord[] | null;
  entriesLoading: boolean;
  overlay: OverlaySummary | null;
  clipboard: ClipboardRecord | null;
  selectedPaths: string[];
  autoEditPath: string | null;
  dragHovering: boolean;
  selectedEntry: EntryRecord | null;
  selectedStat: EntryDetails | null;
  preview: FilePreview | null;
  previewLoading: boolean;
  snapshots: SnapshotInfo[];
  spaceReport: SpaceReport | null;
  spaceLoading: boolean;
  integrityReport: IntegrityReport | null;
  integrityLoading: boolean;
  webdavDrives: DriveInfo[];
  webdavTokens: Record<string, string | null>;
  unlockModalVolumeIndex: number | null;
  settingsOpen: boolean;
  busyMessage: string | null;
  toasts: Toast[];
  /** Set while opening another source waits for the user to agree to drop staged changes. */
  pendingOpen: PendingOpen | null;
  /** Set while a write into a host folder waits for the user to agree to replace files there. */
  replaceQuestion: ReplaceQuestionState | null;
}

export interface SettingsActions {
  setTheme(theme: ThemeId): void;
  setActiveTab(tab: TabId): void;
  setViewMode(mode: ViewMode): void;
  toggleShowHidden(): void;
  setDragHovering(hovering: boolean): void;
  requestAutoEdit(path: string | null): void;
  setSettingsOpen(open: boolean): void;
  openUnlockModal(volumeIndex: number | null): void;
  pushToast(kind: ToastKind, text: string): void;
  dismissToast(id: number): void;
  clearRecentSources(): void;
  selectAllPaths(paths: string[]): void;
  setClipboard(clipboard: ClipboardRecord | null): void;
  clearSearch(): void;
}

export interface DiskActions {
  init(): Promise<void>;
  refreshDisks(force?: boolean): Promise<void>;
  ejectDisk(devicePath: string): Promise<void>;
}

export interface SourceActions {
  openSourcePath(path: string, partitionIndex?: number | null): Promise<void>;
  openImageDialog(): Promise<void>;
  openBundleDialog(): Promise<void>;
  closeSource(): Promise<void>;
  /** Ends the application; the user has been asked already. */
  quitApp(): Promise<void>;
  /** The close guard's answer to `pendingOpen`: go on and replace the source. */
  confirmPendingOpen(): Promise<void>;
  /** The close guard's answer to `pendingOpen`: keep the open source. */
  cancelPendingOpen(): void;
  /** Takes up the source that the back end holds open, with its staged changes: the page may have started again. */
  resumeActiveSource(): Promise<void>;
}

export interface VolumeActions {
  selectVolume(volumeIndex: number): Promise<void>;
  unlockVolume(volumeIndex: number, passphrase: string): Promise<boolean>;
  loadSnapshots(volumeIndex: number): Promise<void>;
  activateSnapshot(name: string | null): Promise<void>;
}

export interface NavigationActions {
  navigateTo(path: string, push?: boolean): Promise<void>;
  goBack(): Promise<void>;
  goForward(): Promise<void>;
  refreshCurrentDir(): Promise<void>;
  selectFileEntry(entry: EntryRecord | null, options?: SelectOptions): Promise<void>;
}

export interface QueryActions {
  runSearch(query: string, useRegex: boolean, extension: string): Promise<void>;
  runSpaceAnalysis(): Promise<void>;
  runIntegrityAudit(): Promise<void>;
  openInOs(path: string, revealOnly: boolean): Promise<void>;
}

export interface ChangeActions {
  pasteClipboard(): Promise<void>;
  duplicateItems(paths: string[]): Promise<void>;
  createFolder(name: string): Promise<boolean>;
  createNewTextFile(name: string, content?: string): Promise<boolean>;
  importHostPaths(hostPaths: string[]): Promise<void>;
  pickAndImportFiles(): Promise<void>;
  saveTextContent(path: string, content: string): Promise<boolean>;
  renameItem(oldPath: string, newName: string): Promise<boolean>;
  deleteItem(path: string): Promise<boolean>;
  deleteMultipleItems(paths: string[]): Promise<boolean>;
  /** Answers whether the staged changes were written. */
  applyOverlayToFolder(): Promise<boolean>;
  discardOverlay(): Promise<void>;
}

export interface ToolActions {
  /** The answer to `replaceQuestion`: replace those files, or leave them and stop. */
  answerReplace(replace: boolean): void;
  exportItem(path: string, verifySha256: boolean): Promise<void>;
  exportMultipleItems(paths: string[], verifySha256: boolean): Promise<void>;
  cloneSourceToImg(sourcePath: string, verifySha256: boolean): Promise<void>;
  generatePortableKit(): Promise<void>;
}

export interface DriveActions {
  refreshWebDav(): Promise<void>;
  startWebDav(
    volumeIndex: number,
    snapshot: string | null,
    port: number,
    requireAuth: boolean,
  ): Promise<void>;
  stopWebDav(id: string): Promise<void>;
  attachWebDavOs(
    url: string,
    driveOrMountpoint?: string | null,
    username?: string | null,
    token?: string | null,
  ): Promise<void>;
}

export type UiActions = SettingsActions &
  DiskActions &
  SourceActions &
  VolumeActions &
  NavigationActions &
  QueryActions &
  ChangeActions &
  ToolActions &
  DriveActions;

export type UiStore = UiState & UiActions;

export type SetState = (partial: Partial<UiStore> | ((state: UiStore) => Partial<UiStore>)) => void;
export type GetState = () => UiStore;
