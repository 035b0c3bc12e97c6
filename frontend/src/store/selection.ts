const sets = new WeakMap<readonly string[], ReadonlySet<string>>();

/**
 * `selectedPaths` as a set, built once per selection, so that each row of a large folder can
 * ask whether it is selected in constant time.
 */
export function selectedPathSet(paths: readonly string[]): ReadonlySet<string> {
  let set = sets.get(paths);
  if (!set) {
    set = new Set(paths);
    sets.set(paths, set);
  }
  return set;
}
