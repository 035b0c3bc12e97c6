import type { Breadcrumb } from "./types";

const tidy = (path: string) => path.replace(/\/+/g, "/").replace(/\/$/, "");

export function splitBreadcrumbs(path: string): Breadcrumb[] {
  const clean = tidy(path) || "/";
  const crumbs: Breadcrumb[] = [{ label: "/", path: "/" }];
  if (clean === "/") return crumbs;
  let running = "";
  for (const segment of clean.slice(1).split("/")) {
    running += `/${segment}`;
    crumbs.push({ label: segment, path: running });
  }
  return crumbs;
}

export function parentPath(path: string): string {
  const clean = tidy(path);
  const slash = clean.lastIndexOf("/");
  return slash <= 0 ? "/" : clean.slice(0, slash);
}

/** The path of `name` inside the folder `folder`. */
export function childPath(folder: string, name: string): string {
  return folder === "/" ? `/${name}` : `${folder}/${name}`;
}

export const MAX_HISTORY = 50;

/** The history after visiting `path`: forward entries dropped, at most the last 50 kept. */
export function pushHistory(
  history: string[],
  index: number,
  path: string,
): { navHistory: string[]; navIndex: number } {
  const navHistory = [...history.slice(0, index + 1), path].slice(-MAX_HISTORY);
  return { navHistory, navIndex: navHistory.length - 1 };
}
