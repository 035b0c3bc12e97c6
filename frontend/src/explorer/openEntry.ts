import { isTextEditable } from "../icons";
import type { UiStore } from "../store/types";
import type { EntryRecord } from "../types/backend";

/**
 * Opens an entry: a folder is listed, a text file gets the inspector's editor (live volume only),
 * and on a host-mounted source anything else opens with its associated program.
 */
export function openEntry(store: UiStore, entry: EntryRecord, how: "double-click" | "enter"): void {
  if (entry.kind === "directory") {
    void store.navigateTo(entry.path);
    return;
  }
  const live = store.activeSnapshot === null;
  if (live && isTextEditable(entry.name)) {
    store.requestAutoEdit(entry.path);
    if (how === "double-click") void store.selectFileEntry(entry);
    return;
  }
  if (live && store.source?.sourceKind === "mounted-apfs") void store.openInOs(entry.path, false);
}
