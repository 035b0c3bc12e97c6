import {
  ClipboardPaste,
  Copy,
  Download,
  Eye,
  EyeOff,
  FilePlusCorner,
  FolderPlus,
  LayoutGrid,
  List,
  RefreshCw,
  Scissors,
  Trash,
  Upload,
} from "lucide-react";
import { useTranslation } from "react-i18next";
import { useUiStore } from "../store";

export interface ActionToolbarProps {
  hiddenCount: number;
  onNewFolder: () => void;
  onNewFile: () => void;
  onDeleteSelection: () => void;
  onExportPaths: (paths: string[]) => void;
}

export function ActionToolbar({
  hiddenCount,
  onNewFolder,
  onNewFile,
  onDeleteSelection,
  onExportPaths,
}: ActionToolbarProps) {
  const { t } = useTranslation();
  const nativeRw = useUiStore((s) => s.source?.sourceKind === "mounted-apfs");
  const live = useUiStore((s) => s.activeSnapshot === null);
  const clipboard = useUiStore((s) => s.clipboard);
  const selectedPaths = useUiStore((s) => s.selectedPaths);
  const currentPath = useUiStore((s) => s.currentPath);
  const showHidden = useUiStore((s) => s.showHidden);
  const viewMode = useUiStore((s) => s.viewMode);
  const store = useUiStore.getState();
  const several = selectedPaths.length > 1;
  const clipCount = clipboard?.paths.length ?? 0;
  const hiddenTitle = `${showHidden ? t("finder.hideHidden") : t("finder.showHidden")} (⇧⌘.)`;

  return (
    <div className="bw-explorer-toolbar" style={{ flexWrap: "nowrap", alignItems: "flex-start" }}>
      <div className="bw-toolbar-group">
        <span className={nativeRw ? "bw-pill success" : "bw-pill accent"}>
          {nativeRw ? t("finder.modeNativeRw") : t("finder.modeSafeOverlay")}
        </span>
        {live && (
          <>
            <button
              type="button"
              className="bw-btn sm primary"
              onClick={() => void store.pickAndImportFiles()}
            >
              <Upload size={13} />
              {t("finder.addFiles")}
            </button>
            <button type="button" className="bw-btn sm" onClick={onNewFolder}>
              <FolderPlus size={13} />
              {t("finder.newFolder")}
            </button>
            <button type="button" className="bw-btn sm" onClick={onNewFile}>
              <FilePlusCorner size={13} />
              {t("finder.newFile")}
            </button>
            {clipCount > 0 && (
              <button type="button" className="bw-btn sm primary" onClick={() => void store.pasteClipboard()}>
                <ClipboardPaste size={13} />
                {t("finder.pasteCount", { count: clipCount })}
              </button>
            )}
          </>
        )}
        {several && (
          <>
            <span className="bw-pill accent">
              {t("finder.selectedCount", { count: selectedPaths.length })}
            </span>
            {live && (
              <>
                <button
                  type="button"
                  className="bw-btn sm"
                  onClick={() => store.setClipboard({ mode: "copy", paths: selectedPaths })}
                >
                  <Copy size={13} />
                  {t("actions.copy")}
                </button>
                <button
                  type="button"
                  className="bw-btn sm"
                  onClick={() => store.setClipboard({ mode: "move", paths: selectedPaths })}
                >
                  <Scissors size={13} />
                  {t("finder.cut")}
                </button>
                <button type="button" className="bw-btn sm danger" onClick={onDeleteSelection}>
                  <Trash size={13} />
                  {t("finder.delete")}
                </button>
              </>
            )}
            <button type="button" className="bw-btn sm" onClick={() => onExportPaths(selectedPaths)}>
              <Download size={13} />
              {t("actions.export")}
            </button>
          </>
        )}
        {!several && (
          <button
            type="button"
            className="bw-btn sm"
            onClick={() => void store.exportItem(currentPath, true)}
          >
            <Download size={13} />
            {currentPath === "/" ? t("actions.exportVolume") : t("actions.exportFolder")}
          </button>
        )}
      </div>
      <div className="bw-toolbar-group">
        <button
          type="button"
          className={showHidden ? "bw-btn sm primary" : "bw-btn sm"}
          title={hiddenTitle}
          aria-label={hiddenTitle}
          onClick={store.toggleShowHidden}
        >
          {showHidden ? <Eye size={13} /> : <EyeOff size={13} />}
          {!showHidden && hiddenCount > 0 && hiddenCount}
        </button>
        <button
          type="button"
          className="bw-btn sm icon"
          aria-label={t("finder.refresh")}
          title={`${t("finder.refresh")} (⌘R)`}
          onClick={() => void store.refreshCurrentDir()}
        >
          <RefreshCw size={13} />
        </button>
        <div className="bw-seg-group">
          <button
            type="button"
            className={viewMode === "grid" ? "bw-seg-btn active" : "bw-seg-btn"}
            aria-pressed={viewMode === "grid"}
            title={t("finder.gridView")}
            aria-label={t("finder.gridView")}
            onClick={() => store.setViewMode("grid")}
          >
            <LayoutGrid size={14} />
          </button>
          <span className="bw-seg-divider" />
          <button
            type="button"
            className={viewMode === "list" ? "bw-seg-btn active" : "bw-seg-btn"}
            aria-pressed={viewMode === "list"}
            title={t("finder.listView")}
            aria-label={t("finder.listView")}
            onClick={() => store.setViewMode("list")}
          >
            <List size={14} />
          </button>
        </div>
      </div>
    </div>
  );
}
