import { useEffect, useLayoutEffect, useRef } from "react";
import { useUiStore } from "../store";
import type { UiStore } from "../store/types";
import type { EntryRecord } from "../types/backend";
import { openEntry } from "./openEntry";

export interface ExplorerKeyTargets {
  visible: EntryRecord[];
  openNewFolder: () => void;
  openRename: (entry: EntryRecord) => void;
  openDelete: (paths: string[], label: string) => void;
}

const TYPING_TARGETS = new Set(["INPUT", "TEXTAREA", "SELECT"]);

function keyboardTargets(state: UiStore): string[] {
  if (state.selectedPaths.length > 0) return state.selectedPaths;
  return state.selectedEntry ? [state.selectedEntry.path] : [];
}

function deleteLabel(
  state: UiStore,
  targets: string[],
  selectedCountText: (count: number) => string,
): string {
  if (targets.length > 1) return selectedCountText(targets.length);
  const only = targets[0] ?? "";
  return state.selectedEntry?.path === only ? state.selectedEntry.name : only;
}

/**
 * The explorer's keyboard map. It stands aside while the user types, and while a modal dialog is
 * open, so that Enter on a dialog's Cancel button cancels instead of opening the selected entry.
 */
export function useExplorerKeys(targets: ExplorerKeyTargets, selectedCountText: (count: number) => string) {
  const latest = useRef({ targets, selectedCountText });
  useLayoutEffect(() => {
    latest.current = { targets, selectedCountText };
  });

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target && TYPING_TARGETS.has(target.tagName)) return;
      if (document.querySelector("dialog[open]")) return;
      const { targets: keys, selectedCountText: countText } = latest.current;
      const rule = keyRules(event, useUiStore.getState(), keys, countText).find((row) => row.when);
      if (!rule) return;
      event.preventDefault();
      rule.effect();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}

interface KeyRule {
  when: boolean;
  effect: () => void;
}

/** The rows of the keyboard map in order; the first whose keys and condition hold acts. */
function keyRules(
  event: KeyboardEvent,
  state: UiStore,
  keys: ExplorerKeyTargets,
  countText: (count: number) => string,
): KeyRule[] {
  const mod = event.ctrlKey || event.metaKey;
  const key = event.key;
  const letter = key.toLowerCase();
  const live = state.activeSnapshot === null;
  const selected = state.selectedEntry;
  const targets = keyboardTargets(state);
  const { visible } = keys;
  const arrow = key === "ArrowDown" || key === "ArrowUp";

  const step = () => {
    const at = selected ? visible.findIndex((entry) => entry.path === selected.path) : -1;
    const next = key === "ArrowDown" ? Math.min(at + 1, visible.length - 1) : Math.max(at - 1, 0);
    const entry = visible[next];
    if (entry) void state.selectFileEntry(entry);
  };

  return [
    // By the key's place: with Shift, "." is ">" on a US layout and ":" on a Turkish one.
    {
      when: mod && event.shiftKey && (key === "." || event.code === "Period"),
      effect: state.toggleShowHidden,
    },
    { when: mod && letter === "r", effect: () => void state.refreshCurrentDir() },
    { when: mod && key === "[", effect: () => void state.goBack() },
    { when: mod && key === "]", effect: () => void state.goForward() },
    { when: mod && letter === "a", effect: () => state.selectAllPaths(visible.map((entry) => entry.path)) },
    { when: arrow && visible.length > 0, effect: step },
    {
      when: key === "Enter" && selected !== null,
      effect: () => selected && openEntry(state, selected, "enter"),
    },
    { when: live && key === "F2" && selected !== null, effect: () => selected && keys.openRename(selected) },
    { when: live && mod && event.shiftKey && letter === "n", effect: keys.openNewFolder },
    {
      when: live && mod && letter === "c" && targets.length > 0,
      effect: () => state.setClipboard({ mode: "copy", paths: targets }),
    },
    {
      when: live && mod && letter === "x" && targets.length > 0,
      effect: () => state.setClipboard({ mode: "move", paths: targets }),
    },
    {
      when: live && mod && letter === "v" && (state.clipboard?.paths.length ?? 0) > 0,
      effect: () => void state.pasteClipboard(),
    },
    {
      when: live && mod && letter === "d" && targets.length > 0,
      effect: () => void state.duplicateItems(targets),
    },
    {
      when: live && (key === "Delete" || (mod && key === "Backspace")) && targets.length > 0,
      effect: () => keys.openDelete(targets, deleteLabel(state, targets, countText)),
    },
  ];
}
