import { useCallback, useMemo, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { InspectorDrawer } from "../inspector/InspectorDrawer";
import { useUiStore } from "../store";
import type { EntryRecord } from "../types/backend";
import { ActionToolbar } from "./ActionToolbar";
import { OverlayBanner, SnapshotBanner } from "./Banners";
import { ContextMenu, menuPosition, type MenuRecord } from "./ContextMenu";
import { ExplorerListing } from "./ExplorerListing";
import { FileOpDialogs, type DeleteTarget } from "./FileOpDialogs";
import {
  INITIAL_PAGE,
  INITIAL_SORT,
  countHidden,
  effectiveLimit,
  grownPage,
  makeCollator,
  nextSort,
  pageKey as makePageKey,
  visibleEntries,
  type SortKey,
  type SortState,
} from "./listingModel";
import { LockedNotice } from "./LockedNotice";
import { NavToolbar, type SearchFields } from "./NavToolbar";
import { openEntry } from "./openEntry";
import { useExplorerKeys } from "./useExplorerKeys";

const NEW_FILE_NAME = "not.txt";

export function ExplorerPanel() {
  const volume = useUiStore((s) => s.source?.container.volumes[s.activeVolumeIndex]);
  if (volume?.isEncrypted && !volume.isUnlocked) return <LockedNotice volume={volume} />;
  return <BrowsableExplorer />;
}

function useExportPaths() {
  const exportItem = useUiStore((s) => s.exportItem);
  const exportMultipleItems = useUiStore((s) => s.exportMultipleItems);
  return useCallback(
    (paths: string[]) => {
      const [only] = paths;
      if (paths.length === 1 && only !== undefined) void exportItem(only, true);
      else if (paths.length > 1) void exportMultipleItems(paths, true);
    },
    [exportItem, exportMultipleItems],
  );
}

function BrowsableExplorer() {
  const { t, i18n } = useTranslation();
  const entries = useUiStore((s) => s.entries);
  const searchResults = useUiStore((s) => s.searchResults);
  const showHidden = useUiStore((s) => s.showHidden);
  const activeVolumeIndex = useUiStore((s) => s.activeVolumeIndex);
  const currentPath = useUiStore((s) => s.currentPath);
  const live = useUiStore((s) => s.activeSnapshot === null);
  const nativeRw = useUiStore((s) => s.source?.sourceKind === "mounted-apfs");
  const clipboard = useUiStore((s) => s.clipboard);
  const selectedEntry = useUiStore((s) => s.selectedEntry);
  const store = useUiStore.getState();
  const exportPaths = useExportPaths();

  const [search, setSearch] = useState<SearchFields>({ query: "", extension: "", useRegex: false });
  const [sort, setSort] = useState<SortState>(INITIAL_SORT);
  const [page, setPage] = useState(INITIAL_PAGE);
  const [menu, setMenu] = useState<MenuRecord | null>(null);
  const [newFolder, setNewFolder] = useState({ open: false, name: "" });
  const [newFile, setNewFile] = useState({ open: false, name: "" });
  const [rename, setRename] = useState<{ target: EntryRecord | null; draft: string }>({
    target: null,
    draft: "",
  });
  const [deleteTarget, setDeleteTarget] = useState<DeleteTarget | null>(null);

  const sourceList = searchResults ?? entries;
  const collator = useMemo(() => makeCollator(i18n.language), [i18n.language]);
  const visible = useMemo(
    () => visibleEntries(sourceList, showHidden, sort, collator),
    // The status text is not part of the order.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [sourceList, showHidden, sort.key, sort.direction, collator],
  );
  const hiddenCount = useMemo(() => countHidden(sourceList), [sourceList]);
  const key = makePageKey(activeVolumeIndex, currentPath, searchResults !== null);
  const limit = Math.min(effectiveLimit(page, key), visible.length);

  const selectedCountText = useCallback((count: number) => t("finder.selectedCount", { count }), [t]);
  const openNewFolder = useCallback(() => setNewFolder({ open: true, name: "" }), []);
  const openNewFile = useCallback(() => setNewFile({ open: true, name: NEW_FILE_NAME }), []);
  const openRename = useCallback((entry: EntryRecord) => setRename({ target: entry, draft: entry.name }), []);
  const openDelete = useCallback((paths: string[], label: string) => setDeleteTarget({ paths, label }), []);
  const closeMenu = useCallback(() => setMenu(null), []);

  useExplorerKeys({ visible, openNewFolder, openRename, openDelete }, selectedCountText);

  const onSort = (sortKey: SortKey, headerText: string) => {
    const next = nextSort(sort, sortKey);
    setSort({
      ...next,
      status: t("explorer.sortedStatus", {
        column: headerText,
        direction: next.direction,
        count: visible.length,
      }),
    });
  };

  const onClick = (entry: EntryRecord, event: MouseEvent) => {
    if (event.shiftKey) void store.selectFileEntry(entry, { rangeList: visible });
    else if (event.ctrlKey || event.metaKey) void store.selectFileEntry(entry, { multi: true });
    else void store.selectFileEntry(entry);
  };

  const onEntryMenu = (entry: EntryRecord, event: MouseEvent) => {
    event.preventDefault();
    event.stopPropagation();
    const selectedPaths = useUiStore.getState().selectedPaths;
    let targetPaths = [entry.path];
    if (selectedPaths.includes(entry.path)) targetPaths = selectedPaths;
    else void store.selectFileEntry(entry);
    setMenu({ kind: "entry", entry, targetPaths, ...menuPosition(event.clientX, event.clientY, "entry") });
  };

  const onBackgroundMenu = (event: MouseEvent) => {
    event.preventDefault();
    setMenu({ kind: "background", ...menuPosition(event.clientX, event.clientY, "background") });
  };

  return (
    <div className="bw-explorer">
      <SnapshotBanner />
      <OverlayBanner />
      <ActionToolbar
        hiddenCount={hiddenCount}
        onNewFolder={openNewFolder}
        onNewFile={openNewFile}
        onDeleteSelection={() => {
          const paths = useUiStore.getState().selectedPaths;
          openDelete(paths, selectedCountText(paths.length));
        }}
        onExportPaths={exportPaths}
      />
      <NavToolbar search={search} onSearchChange={setSearch} />
      <div className="bw-explorer-split">
        <ExplorerListing
          visible={visible}
          limit={limit}
          sort={sort}
          onSort={onSort}
          onGrow={(step) => setPage((old) => grownPage(old, key, step, visible.length))}
          pageKey={key}
          onClick={onClick}
          onDoubleClick={(entry) => openEntry(useUiStore.getState(), entry, "double-click")}
          onEntryMenu={onEntryMenu}
          onBackgroundMenu={onBackgroundMenu}
        />
        <InspectorDrawer
          onRequestRename={selectedEntry ? () => openRename(selectedEntry) : undefined}
          onRequestDelete={
            selectedEntry ? () => openDelete([selectedEntry.path], selectedEntry.name) : undefined
          }
        />
      </div>
      <ContextMenu
        menu={menu}
        canModify={live}
        isNativeRw={nativeRw}
        showHidden={showHidden}
        clipboard={clipboard}
        onClose={closeMenu}
        onOpenDir={(path) => void store.navigateTo(path)}
        onOpenInOs={(path, revealOnly) => void store.openInOs(path, revealOnly)}
        onExportPaths={exportPaths}
        onCopy={(paths) => store.setClipboard({ mode: "copy", paths })}
        onCut={(paths) => store.setClipboard({ mode: "move", paths })}
        onPaste={() => void store.pasteClipboard()}
        onDuplicate={(paths) => void store.duplicateItems(paths)}
        onRename={openRename}
        onDelete={openDelete}
        onNewFolder={openNewFolder}
        onNewFile={openNewFile}
        onAddFiles={() => void store.pickAndImportFiles()}
        onRefresh={() => void store.refreshCurrentDir()}
        onToggleHidden={store.toggleShowHidden}
      />
      <FileOpDialogs
        isNativeRw={nativeRw}
        newFolderOpen={newFolder.open}
        newFolderName={newFolder.name}
        newFileOpen={newFile.open}
        newFileName={newFile.name}
        renameTarget={rename.target}
        renameDraft={rename.draft}
        deleteTarget={deleteTarget}
        onChangeNewFolderName={(name) => setNewFolder({ open: true, name })}
        onChangeNewFileName={(name) => setNewFile({ open: true, name })}
        onChangeRenameDraft={(draft) => setRename((old) => ({ ...old, draft }))}
        onCloseNewFolder={() => setNewFolder((old) => ({ ...old, open: false }))}
        onCloseNewFile={() => setNewFile((old) => ({ ...old, open: false }))}
        onCloseRename={() => setRename((old) => ({ ...old, target: null }))}
        onCloseDelete={() => setDeleteTarget(null)}
        onSubmitNewFolder={async () => {
          if (await store.createFolder(newFolder.name.trim()))
            setNewFolder((old) => ({ ...old, open: false }));
        }}
        onSubmitNewFile={async () => {
          if (await store.createNewTextFile(newFile.name.trim(), ""))
            setNewFile((old) => ({ ...old, open: false }));
        }}
        onSubmitRename={async () => {
          if (!rename.target) return;
          if (await store.renameItem(rename.target.path, rename.draft.trim()))
            setRename((old) => ({ ...old, target: null }));
        }}
        onConfirmDelete={async () => {
          if (!deleteTarget) return;
          if (await store.deleteMultipleItems(deleteTarget.paths)) setDeleteTarget(null);
        }}
      />
    </div>
  );
}
