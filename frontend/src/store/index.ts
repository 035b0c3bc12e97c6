export { useUiStore, createUiStore, type UiStoreHook } from "./uiStore";
export { splitBreadcrumbs, parentPath, childPath } from "./paths";
export { wholeTextPreview, withOriginalLineEnds } from "./actions/changes";
export { THEMES } from "./persistence";
export { selectedPathSet } from "./selection";
export type {
  Breadcrumb,
  ClipboardRecord,
  PendingOpen,
  RecentSource,
  ReplaceQuestionState,
  SelectOptions,
  TabId,
  ThemeId,
  Toast,
  ToastKind,
  UiActions,
  UiState,
  UiStore,
  ViewMode,
} from "./types";
