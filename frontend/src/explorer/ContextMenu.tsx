import {
  ClipboardPaste,
  Copy,
  CopyPlus,
  Download,
  ExternalLink,
  Eye,
  FilePlusCorner,
  Folder,
  FolderOpen,
  FolderPlus,
  PenLine,
  RefreshCw,
  Scissors,
  Trash,
  Upload,
  type LucideIcon,
} from "lucide-react";
import { useEffect, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { ClipboardRecord } from "../store/types";
import type { EntryRecord } from "../types/backend";

export type MenuRecord =
  | { kind: "background"; x: number; y: number }
  | { kind: "entry"; x: number; y: number; entry: EntryRecord; targetPaths: string[] };

export interface ContextMenuProps {
  menu: MenuRecord | null;
  canModify: boolean;
  isNativeRw: boolean;
  showHidden: boolean;
  clipboard: ClipboardRecord | null;
  onClose: () => void;
  onOpenDir: (path: string) => void;
  onOpenInOs: (path: string, revealOnly: boolean) => void;
  onExportPaths: (paths: string[]) => void;
  onCopy: (paths: string[]) => void;
  onCut: (paths: string[]) => void;
  onPaste: () => void;
  onDuplicate: (paths: string[]) => void;
  onRename: (entry: EntryRecord) => void;
  onDelete: (paths: string[], label: string) => void;
  onNewFolder: () => void;
  onNewFile: () => void;
  onAddFiles: () => void;
  onRefresh: () => void;
  onToggleHidden: () => void;
}

/** Where a menu opens: at the pointer, pulled in from the right and bottom edges by its size. */
export function menuPosition(x: number, y: number, kind: MenuRecord["kind"]) {
  const [width, height] = kind === "entry" ? [220, 310] : [210, 230];
  return { x: Math.min(x, window.innerWidth - width), y: Math.min(y, window.innerHeight - height) };
}

export function ContextMenu(props: ContextMenuProps) {
  const { t } = useTranslation();
  const { menu, canModify, isNativeRw, showHidden, clipboard, onClose } = props;

  useEffect(() => {
    if (!menu) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("pointerdown", onClose);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onClose);
      window.removeEventListener("keydown", onKey);
    };
  }, [menu, onClose]);

  if (!menu) return null;

  const item = (Icon: LucideIcon, label: string, action: () => void, danger = false) => (
    <button
      type="button"
      role="menuitem"
      className={danger ? "bw-ctx-item danger" : "bw-ctx-item"}
      onClick={() => {
        action();
        onClose();
      }}
    >
      <Icon size={14} />
      {label}
    </button>
  );
  const divider = <div className="bw-ctx-divider" role="separator" />;

  let items: ReactNode;
  if (menu.kind === "background") {
    const clipCount = clipboard?.paths.length ?? 0;
    items = (
      <>
        {canModify && (
          <>
            {item(Upload, t("finder.addFiles"), props.onAddFiles)}
            {item(FolderPlus, t("finder.newFolder"), props.onNewFolder)}
            {item(FilePlusCorner, t("finder.newFile"), props.onNewFile)}
            {clipCount > 0 &&
              item(ClipboardPaste, t("finder.pasteCount", { count: clipCount }), props.onPaste)}
            {divider}
          </>
        )}
        {item(RefreshCw, t("finder.refresh"), props.onRefresh)}
        {item(Eye, showHidden ? t("finder.hideHidden") : t("finder.showHidden"), props.onToggleHidden)}
      </>
    );
  } else {
    const { entry, targetPaths } = menu;
    const one = targetPaths.length === 1;
    const countSuffix = one ? "" : ` (${targetPaths.length})`;
    const deleteLabel = one ? entry.name : t("finder.selectedCount", { count: targetPaths.length });
    items = (
      <>
        {one &&
          entry.kind === "directory" &&
          item(Folder, t("finder.open"), () => props.onOpenDir(entry.path))}
        {one && isNativeRw && (
          <>
            {item(ExternalLink, t("finder.openInOs"), () => props.onOpenInOs(entry.path, false))}
            {item(FolderOpen, t("finder.revealInOs"), () => props.onOpenInOs(entry.path, true))}
            {divider}
          </>
        )}
        {item(Download, t("actions.export") + countSuffix, () => props.onExportPaths(targetPaths))}
        {canModify && (
          <>
            {divider}
            {item(Copy, `${t("actions.copy")} (⌘C)`, () => props.onCopy(targetPaths))}
            {item(Scissors, `${t("finder.cut")} (⌘X)`, () => props.onCut(targetPaths))}
            {item(CopyPlus, `${t("finder.duplicate")} (⌘D)`, () => props.onDuplicate(targetPaths))}
            {one && item(PenLine, `${t("finder.rename")} (F2)`, () => props.onRename(entry))}
            {divider}
            {item(
              Trash,
              t("finder.delete") + countSuffix,
              () => props.onDelete(targetPaths, deleteLabel),
              true,
            )}
          </>
        )}
      </>
    );
  }

  return (
    <div
      className="bw-ctx-menu"
      role="menu"
      style={{ left: menu.x, top: menu.y }}
      onPointerDown={(event) => event.stopPropagation()}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items}
    </div>
  );
}
