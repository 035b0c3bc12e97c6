import { LoaderCircle } from "lucide-react";
import { useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type UIEvent } from "react";
import { useTranslation } from "react-i18next";
import { formatBytes, formatDate } from "../i18n";
import { EntryIcon } from "../icons";
import { useUiStore } from "../store";
import type { EntryRecord } from "../types/backend";
import { GROW_DISTANCE, SCROLL_STEP, SHOW_MORE_STEP, type SortKey, type SortState } from "./listingModel";
import { useViewport, windowOf, type Viewport } from "./useViewport";

export interface EntryGestures {
  onClick: (entry: EntryRecord, event: MouseEvent) => void;
  onDoubleClick: (entry: EntryRecord) => void;
  onEntryMenu: (entry: EntryRecord, event: MouseEvent) => void;
  onBackgroundMenu: (event: MouseEvent) => void;
}

export interface ExplorerListingProps extends EntryGestures {
  visible: EntryRecord[];
  limit: number;
  sort: SortState;
  onSort: (key: SortKey, headerText: string) => void;
  /** Grows the page by this many rows. */
  onGrow: (step: number) => void;
  /** Changes whenever the page falls back to its first size; the region then scrolls to the top. */
  pageKey: string;
}

interface Marks {
  selected: ReadonlySet<string>;
  cut: ReadonlySet<string>;
}

function useMarks(): Marks {
  const selectedPaths = useUiStore((s) => s.selectedPaths);
  const selectedPath = useUiStore((s) => s.selectedEntry?.path ?? null);
  const clipboard = useUiStore((s) => s.clipboard);
  const selected = useMemo(() => {
    const set = new Set(selectedPaths);
    if (selectedPath !== null) set.add(selectedPath);
    return set;
  }, [selectedPaths, selectedPath]);
  const cut = useMemo(() => new Set(clipboard?.mode === "move" ? clipboard.paths : []), [clipboard]);
  return { selected, cut };
}

function markClasses(base: string, path: string, marks: Marks) {
  let name = base;
  if (marks.selected.has(path)) name += " selected";
  if (marks.cut.has(path)) name += " cut";
  return name;
}

function LoadingState() {
  const { t } = useTranslation();
  return (
    <div className="bw-loading-state">
      <LoaderCircle size={18} className="bw-spin" color="var(--accent)" />
      {t("explorer.loadingFolder")}
    </div>
  );
}

// Grid geometry of the style sheet: 134 px tiles in rows 8 px apart, 16 px padding above and below.
const TILE_PITCH = 142;
const GRID_PAD = 16;

function GridView({ shown, marks, gestures, viewport }: ViewProps) {
  const { i18n, t } = useTranslation();
  const gridRef = useRef<HTMLDivElement>(null);
  const [columns, setColumns] = useState(1);
  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid) return;
    const count = getComputedStyle(grid).gridTemplateColumns.split(" ").filter(Boolean).length;
    if (count > 0 && count !== columns) setColumns(count);
  }, [viewport.width, columns]);
  const rows = Math.ceil(shown.length / columns);
  const { start, end } = windowOf(rows, TILE_PITCH, GRID_PAD, viewport, 4);
  const slice = shown.slice(start * columns, end * columns);
  return (
    <div
      ref={gridRef}
      className="bw-finder-grid"
      style={{
        paddingTop: GRID_PAD + start * TILE_PITCH,
        paddingBottom: GRID_PAD + Math.max(0, rows - end) * TILE_PITCH,
      }}
    >
      {slice.map((entry) => (
        <button
          key={entry.path}
          type="button"
          className={markClasses("bw-grid-tile", entry.path, marks)}
          onClick={(event) => gestures.onClick(entry, event)}
          onDoubleClick={() => gestures.onDoubleClick(entry)}
          onContextMenu={(event) => gestures.onEntryMenu(entry, event)}
        >
          <span className="bw-grid-icon-wrap">
            <EntryIcon entry={entry} size={56} />
          </span>
          <span className="bw-grid-label" title={entry.path}>
            {entry.name}
          </span>
          <span className="bw-grid-sub">
            {entry.kind === "directory"
              ? t("explorer.kindDirectory")
              : formatBytes(entry.sizeBytes, i18n.language)}
          </span>
        </button>
      ))}
    </div>
  );
}

const KIND_KEYS = {
  directory: "explorer.kindDirectory",
  file: "explorer.kindFile",
  symlink: "explorer.kindSymlink",
} as const;

const COLUMNS: {
  key: SortKey | null;
  text:
    | "explorer.colName"
    | "explorer.colKind"
    | "explorer.colSize"
    | "explorer.colModified"
    | "explorer.colPerms";
  width?: string;
}[] = [
  { key: "name", text: "explorer.colName" },
  { key: "kind", text: "explorer.colKind", width: "80px" },
  { key: "size", text: "explorer.colSize", width: "88px" },
  { key: "modified", text: "explorer.colModified", width: "176px" },
  { key: null, text: "explorer.colPerms", width: "100px" },
];

// The style sheet's row height; the rendered one is measured, since the spacers that stand for
// unrendered rows must match it or a long list drifts out of place.
const ROW_HEIGHT = 36;
const HEADER_HEIGHT = 35;

function useMeasuredRowHeight(tableRef: React.RefObject<HTMLTableElement | null>, hasRows: boolean): number {
  const [height, setHeight] = useState(ROW_HEIGHT);
  useLayoutEffect(() => {
    const row = tableRef.current?.querySelector("tbody tr.bw-row");
    const measured = row?.getBoundingClientRect().height ?? 0;
    if (measured > 0 && Math.abs(measured - height) > 0.01) setHeight(measured);
  }, [tableRef, height, hasRows]);
  return height;
}

function ListView({
  shown,
  marks,
  gestures,
  viewport,
  sort,
  onSort,
  searching,
  status,
}: ViewProps & ListExtras) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const tableRef = useRef<HTMLTableElement>(null);
  const rowHeight = useMeasuredRowHeight(tableRef, status === null && shown.length > 0);
  const { start, end } = windowOf(shown.length, rowHeight, HEADER_HEIGHT, viewport);
  const slice = shown.slice(start, end);
  return (
    <table className="bw-table" ref={tableRef}>
      <caption className="sr-only">{t("explorer.tableCaption")}</caption>
      <colgroup>
        {COLUMNS.map((column) => (
          <col key={column.text} style={column.width ? { width: column.width } : undefined} />
        ))}
      </colgroup>
      <thead>
        <tr>
          {COLUMNS.map((column) => {
            const text = t(column.text);
            if (column.key === null) return <th key={column.text}>{text}</th>;
            const key = column.key;
            return (
              <th key={column.text} aria-sort={sort.key === key ? sort.direction : undefined}>
                <button type="button" className="bw-sort-btn" onClick={() => onSort(key, text)}>
                  {text}
                  <span className="bw-sort-indicator" />
                </button>
              </th>
            );
          })}
        </tr>
      </thead>
      <tbody>
        {status !== null ? (
          <tr>
            <td colSpan={5}>{status}</td>
          </tr>
        ) : (
          <>
            {start > 0 && (
              <tr className="bw-spacer" aria-hidden="true" style={{ height: start * rowHeight }}>
                <td colSpan={5} style={{ padding: 0 }} />
              </tr>
            )}
            {slice.map((entry, i) => (
              <tr
                key={entry.path}
                className={markClasses((start + i) % 2 === 1 ? "bw-row stripe" : "bw-row", entry.path, marks)}
                onClick={(event) => gestures.onClick(entry, event)}
                onDoubleClick={() => gestures.onDoubleClick(entry)}
                onContextMenu={(event) => gestures.onEntryMenu(entry, event)}
              >
                <td>
                  <div className="bw-file-cell">
                    <EntryIcon entry={entry} size={20} />
                    <span className="bw-file-name" title={entry.path}>
                      {searching ? entry.path : entry.name}
                    </span>
                    {entry.compressionLabel ? (
                      <span className="bw-pill accent">{entry.compressionLabel}</span>
                    ) : (
                      entry.isCompressed && <span className="bw-pill accent">CMP</span>
                    )}
                  </div>
                </td>
                <td className="bw-muted">
                  {t(KIND_KEYS[entry.kind as keyof typeof KIND_KEYS] ?? "explorer.kindOther")}
                </td>
                <td className="bw-mono">
                  {entry.kind === "directory" ? "—" : formatBytes(entry.sizeBytes, lang)}
                </td>
                <td className="bw-muted">{formatDate(entry.modifiedIso, lang)}</td>
                <td className="bw-mono bw-muted">{entry.permissions}</td>
              </tr>
            ))}
            {end < shown.length && (
              <tr
                className="bw-spacer"
                aria-hidden="true"
                style={{ height: (shown.length - end) * rowHeight }}
              >
                <td colSpan={5} style={{ padding: 0 }} />
              </tr>
            )}
          </>
        )}
      </tbody>
    </table>
  );
}

interface ViewProps {
  shown: EntryRecord[];
  marks: Marks;
  gestures: EntryGestures;
  viewport: Viewport;
}

interface ListExtras {
  sort: SortState;
  onSort: (key: SortKey, headerText: string) => void;
  searching: boolean;
  /** The loading or empty text that stands in place of the rows, or null. */
  status: React.ReactNode;
}

/** The scrolling region of the explorer: a folder's entries or the search results, windowed. */
export function ExplorerListing(props: ExplorerListingProps) {
  const { t } = useTranslation();
  const { visible, limit, sort, onSort, onGrow, pageKey } = props;
  const viewMode = useUiStore((s) => s.viewMode);
  const loading = useUiStore((s) => s.entriesLoading);
  const searching = useUiStore((s) => s.searchResults !== null);
  const marks = useMarks();
  const regionRef = useRef<HTMLElement>(null);
  const viewport = useViewport(regionRef);
  const shown = useMemo(() => visible.slice(0, limit), [visible, limit]);
  const remaining = limit < visible.length;

  useLayoutEffect(() => {
    regionRef.current?.scrollTo?.({ top: 0 });
  }, [pageKey]);

  const onScroll = (event: UIEvent<HTMLElement>) => {
    const el = event.currentTarget;
    if (remaining && el.scrollHeight - el.scrollTop - el.clientHeight < GROW_DISTANCE) onGrow(SCROLL_STEP);
  };

  const gestures: EntryGestures = props;
  const emptyText = (
    <div className="bw-muted" style={{ textAlign: "center", padding: "28px 16px" }}>
      {t("explorer.emptyFolder")}
    </div>
  );
  const status = loading ? <LoadingState /> : visible.length === 0 ? emptyText : null;

  return (
    <section
      ref={regionRef}
      className="bw-table-region"
      tabIndex={0}
      aria-label={t("explorer.tableCaption")}
      onScroll={onScroll}
      onContextMenu={props.onBackgroundMenu}
    >
      <div role="status" className="sr-only" aria-live="polite">
        {sort.status}
      </div>
      {viewMode === "list" ? (
        <ListView
          shown={shown}
          marks={marks}
          gestures={gestures}
          viewport={viewport}
          sort={sort}
          onSort={onSort}
          searching={searching}
          status={status}
        />
      ) : status !== null ? (
        status
      ) : (
        <GridView shown={shown} marks={marks} gestures={gestures} viewport={viewport} />
      )}
      {status === null && remaining && (
        <div className="bw-show-more">
          <button type="button" className="bw-btn sm" onClick={() => onGrow(SHOW_MORE_STEP)}>
            {t("explorer.loadMore", { shown: shown.length, total: visible.length })}
          </button>
        </div>
      )}
    </section>
  );
}
