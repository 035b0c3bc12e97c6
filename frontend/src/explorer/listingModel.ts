import { isHiddenName } from "../icons";
import type { EntryRecord } from "../types/backend";
import { nameSortKeys } from "./nameOrder";

export type SortKey = "name" | "kind" | "size" | "modified";
export type SortDirection = "ascending" | "descending";

export interface SortState {
  key: SortKey;
  direction: SortDirection;
  /** Announced by the listing's status region after a header click. */
  status: string;
}

export const INITIAL_SORT: SortState = { key: "name", direction: "ascending", status: "" };

export const FIRST_PAGE = 250;
export const SCROLL_STEP = 300;
export const SHOW_MORE_STEP = 500;
/** Remaining scroll distance below which scrolling grows the page. */
export const GROW_DISTANCE = 360;

export interface PageState {
  key: string;
  limit: number;
}

export const INITIAL_PAGE: PageState = { key: "", limit: FIRST_PAGE };

export function makeCollator(language: string): Intl.Collator {
  return new Intl.Collator(language, { numeric: true, sensitivity: "base" });
}

function modifiedTime(entry: EntryRecord): number {
  if (!entry.modifiedIso) return 0;
  const time = Date.parse(entry.modifiedIso);
  return Number.isNaN(time) ? 0 : time;
}

export function filterHidden(source: readonly EntryRecord[], showHidden: boolean): EntryRecord[] {
  return showHidden ? source.slice() : source.filter((entry) => !isHiddenName(entry.name));
}

export function countHidden(source: readonly EntryRecord[]): number {
  let count = 0;
  for (const entry of source) if (isHiddenName(entry.name)) count += 1;
  return count;
}

/** Folders first in both directions, then by name. */
function sortByName(list: EntryRecord[], d: number, collator: Intl.Collator): EntryRecord[] {
  const folderFirst = (a: EntryRecord, b: EntryRecord) => {
    const aDir = a.kind === "directory";
    return aDir === (b.kind === "directory") ? 0 : aDir ? -1 : 1;
  };
  const keys = nameSortKeys(
    list.map((entry) => entry.name),
    collator,
  );
  if (keys === null) return list.sort((a, b) => folderFirst(a, b) || d * collator.compare(a.name, b.name));
  const order = list.map((_, i) => i);
  order.sort((i, j) => {
    const a = list[i] as EntryRecord;
    const b = list[j] as EntryRecord;
    const ka = keys[i] as string;
    const kb = keys[j] as string;
    return folderFirst(a, b) || d * (ka < kb ? -1 : ka > kb ? 1 : 0);
  });
  return order.map((i) => list[i] as EntryRecord);
}

/** Sorts (the name order answers a new list, the others sort in place); Array.prototype.sort is stable, so ties keep the back end's order. */
export function sortEntries(
  list: EntryRecord[],
  key: SortKey,
  direction: SortDirection,
  collator: Intl.Collator,
) {
  const d = direction === "ascending" ? 1 : -1;
  switch (key) {
    case "name":
      return sortByName(list, d, collator);
    case "size":
      return list.sort((a, b) => d * (a.sizeBytes - b.sizeBytes));
    case "kind": {
      // Few distinct kinds: rank them once rather than collating at every comparison.
      const kinds = [...new Set(list.map((entry) => entry.kind as string))].sort(collator.compare);
      const rank = new Map(kinds.map((kind, i) => [kind, i]));
      return list.sort((a, b) => d * ((rank.get(a.kind) ?? 0) - (rank.get(b.kind) ?? 0)));
    }
    case "modified": {
      // Parse each date once rather than at every comparison.
      const times = new Map(list.map((entry) => [entry, modifiedTime(entry)]));
      return list.sort((a, b) => d * ((times.get(a) ?? 0) - (times.get(b) ?? 0)));
    }
  }
}

export function visibleEntries(
  source: readonly EntryRecord[],
  showHidden: boolean,
  sort: Pick<SortState, "key" | "direction">,
  collator: Intl.Collator,
): EntryRecord[] {
  return sortEntries(filterHidden(source, showHidden), sort.key, sort.direction, collator);
}

/** Names the volume, the folder and the mode; the page falls back to its first size when it changes. */
export function pageKey(volumeIndex: number, currentPath: string, searching: boolean): string {
  return `${volumeIndex}:${currentPath}:${searching ? "s" : "d"}`;
}

export function effectiveLimit(page: PageState, key: string): number {
  return page.key === key ? page.limit : FIRST_PAGE;
}

export function grownPage(page: PageState, key: string, step: number, total: number): PageState {
  return { key, limit: Math.min(effectiveLimit(page, key) + step, total) };
}

export function nextSort(current: SortState, key: SortKey): Pick<SortState, "key" | "direction"> {
  const direction = current.key === key && current.direction === "ascending" ? "descending" : "ascending";
  return { key, direction };
}
