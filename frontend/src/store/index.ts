export { useUiStore, createUiStore, type UiStoreHook } from "./uiStore";
export { splitBreadcrumbs, parentPath, childPath } from "./paths";
export { wholeTextPreview, withOriginalLineEnds } from "./actions/changes";
export { THEMES } from "./persistence";
export type {
  Breadcrumb,
  ClipboardRecord,
  PendingOpen,
  RecentSource,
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
