import { hasBackend } from "../ipc";
import { loadRecentSources, loadShowHidden, loadTheme } from "./persistence";
import type { UiState } from "./types";

export function initialState(): UiState {
  return {
    appInfo: null,
    theme: loadTheme(),
    activeTab: "explorer",
    disksReport: null,
    // The start-up scan begins at once inside the host, so the first frame already shows it.
    disksLoading: hasBackend(),
    recentSources: loadRecentSources(),
    source: null,
    activeVolumeIndex: 0,
    activeSnapshot: null,
    currentPath: "/",
    navHistory: ["/"],
    navIndex: 0,
    viewMode: "grid",
    showHidden: loadShowHidden(),
    entries: [],
    searchResults: null,
    entriesLoading: false,
    overlay: null,
    clipboard: null,
    selectedPaths: [],
    autoEditPath: null,
    dragHovering: false,
    selectedEntry: null,
    selectedStat: null,
    preview: null,
    previewLoading: false,
    snapshots: [],
    spaceReport: null,
    spaceLoading: false,
    integrityReport: null,
    integrityLoading: false,
    webdavDrives: [],
    webdavTokens: {},
    unlockModalVolumeIndex: null,
    settingsOpen: false,
    busyMessage: null,
    toasts: [],
    pendingOpen: null,
    replaceQuestion: null,
  };
}

export const clearedSelection = {
  selectedEntry: null,
  selectedPaths: [],
  selectedStat: null,
  preview: null,
  previewLoading: false,
} satisfies Partial<UiState>;

const freshView = {
  activeVolumeIndex: 0,
  activeSnapshot: null,
  currentPath: "/",
  navHistory: ["/"],
  navIndex: 0,
  entries: [],
  searchResults: null,
  ...clearedSelection,
  snapshots: [],
  spaceReport: null,
  integrityReport: null,
  overlay: null,
  clipboard: null,
  autoEditPath: null,
  // An open unlock dialog names a volume of the source being left.
  unlockModalVolumeIndex: null,
} satisfies Partial<UiState>;

export const sourceOpenedResets = { ...freshView, activeTab: "explorer" } satisfies Partial<UiState>;

export const sourceClosedResets = {
  ...freshView,
  source: null,
  webdavDrives: [],
  webdavTokens: {},
  entriesLoading: false,
} satisfies Partial<UiState>;
