import type { RecentSource, ThemeId } from "./types";

// Settings kept in the web view's storage. Storage may be missing or refuse: a read then yields
// the default and a write is dropped, never troubling the user.

const THEME_KEY = "brackwen.theme";
const SHOW_HIDDEN_KEY = "brackwen.showHidden";
const RECENT_KEY = "brackwen.recentSources";

export const MAX_RECENT_SOURCES = 6;
export const THEMES: readonly ThemeId[] = ["deep-sea-dark", "deep-sea-light", "high-contrast"];

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Dropped: the setting holds for this run only.
  }
}

export function loadTheme(): ThemeId {
  const stored = read(THEME_KEY);
  return THEMES.find((theme) => theme === stored) ?? "deep-sea-dark";
}

export function applyTheme(theme: ThemeId): void {
  if (typeof document !== "undefined") document.documentElement.dataset.theme = theme;
  write(THEME_KEY, theme);
}

export function loadShowHidden(): boolean {
  return read(SHOW_HIDDEN_KEY) === "1";
}

export function saveShowHidden(show: boolean): void {
  write(SHOW_HIDDEN_KEY, show ? "1" : "0");
}

function isRecentSource(item: unknown): item is RecentSource {
  if (typeof item !== "object" || item === null) return false;
  const record = item as Record<string, unknown>;
  return (
    typeof record.path === "string" &&
    typeof record.label === "string" &&
    typeof record.sourceKind === "string"
  );
}

export function loadRecentSources(): RecentSource[] {
  const stored = read(RECENT_KEY);
  if (!stored) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed
    .filter(isRecentSource)
    .slice(0, MAX_RECENT_SOURCES)
    .map(({ path, label, sourceKind }) => ({ path, label, sourceKind }));
}

export function saveRecentSources(sources: RecentSource[]): void {
  write(RECENT_KEY, JSON.stringify(sources.slice(0, MAX_RECENT_SOURCES)));
}
