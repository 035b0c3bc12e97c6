import { describe, expect, test } from "vitest";
import type { EntryRecord } from "../types/backend";
import {
  FIRST_PAGE,
  INITIAL_PAGE,
  effectiveLimit,
  grownPage,
  makeCollator,
  nextSort,
  pageKey,
  visibleEntries,
  type SortKey,
} from "./listingModel";
import { nameSortKeys } from "./nameOrder";

const entry = (name: string, kind = "file", extra: Partial<EntryRecord> = {}) =>
  ({ name, path: `/${name}`, kind, sizeBytes: 0, modifiedIso: null, ...extra }) as EntryRecord;

const names = (list: EntryRecord[]) => list.map((e) => e.name);
const sorted = (list: EntryRecord[], key: SortKey, direction: "ascending" | "descending" = "ascending") =>
  names(visibleEntries(list, true, { key, direction }, makeCollator("en")));

// A small deterministic generator, so a failure can be replayed.
function* randomNames(seed: number, count: number) {
  const alphabet = "aAbB zZ019_-.()~iIöÖ0";
  let state = seed;
  for (let n = 0; n < count; n++) {
    let name = "";
    const length = 1 + (n % 9);
    for (let i = 0; i < length; i++) {
      state = (state * 1103515245 + 12345) % 2 ** 31;
      name += alphabet[state % alphabet.length];
    }
    yield name;
  }
}

describe("listing order", () => {
  test.each(["en", "tr"])("ASCII sort keys order names as the %s collator does", (language) => {
    const collator = makeCollator(language);
    const ascii = [...randomNames(7, 4000)].filter((name) => /^[\x20-\x7e]*$/.test(name));
    const keys = nameSortKeys(ascii, collator) ?? [];
    expect(keys).toHaveLength(ascii.length);
    for (let i = 1; i < ascii.length; i++) {
      const [a, b, ka, kb] = [ascii[i - 1] ?? "", ascii[i] ?? "", keys[i - 1] ?? "", keys[i] ?? ""];
      const byKey = ka < kb ? -1 : ka > kb ? 1 : 0;
      expect(byKey, `${a} vs ${b}`).toBe(Math.sign(collator.compare(a, b)));
    }
  });

  test("a name outside ASCII falls back to the collator", () => {
    expect(nameSortKeys(["a", "Müzik"], makeCollator("tr"))).toBeNull();
    expect(sorted([entry("Zeta"), entry("Müzik"), entry("ant")], "name")).toEqual(["ant", "Müzik", "Zeta"]);
  });

  test("names: folders first both ways, digit runs by value, case ties keep the back end's order", () => {
    const list = [
      entry("file10"),
      entry("b", "directory"),
      entry("File2"),
      entry("a", "directory"),
      entry("file2"),
    ];
    expect(sorted(list, "name")).toEqual(["a", "b", "File2", "file2", "file10"]);
    expect(sorted(list, "name", "descending")).toEqual(["b", "a", "file10", "File2", "file2"]);
  });

  test("type, size and date mix folders and files", () => {
    const list = [
      entry("s", "symlink", { sizeBytes: 5, modifiedIso: "2024-01-02T00:00:00Z" }),
      entry("d", "directory", { sizeBytes: 9 }),
      entry("o", "other", { sizeBytes: 1, modifiedIso: "2023-01-01T00:00:00Z" }),
      entry("f", "file", { sizeBytes: 3, modifiedIso: "" }),
    ];
    expect(sorted(list, "kind")).toEqual(["d", "f", "o", "s"]);
    expect(sorted(list, "size")).toEqual(["o", "f", "s", "d"]);
    // No time sorts as the oldest.
    expect(sorted(list, "modified")).toEqual(["d", "f", "o", "s"]);
  });

  test("hidden entries are left out unless wanted", () => {
    const list = [entry(".git", "directory"), entry("a")];
    expect(
      names(visibleEntries(list, false, { key: "name", direction: "ascending" }, makeCollator("en"))),
    ).toEqual(["a"]);
  });

  test("a header click flips only the current column", () => {
    const current = { key: "name" as SortKey, direction: "ascending" as const, status: "" };
    expect(nextSort(current, "name")).toEqual({ key: "name", direction: "descending" });
    expect(nextSort({ ...current, direction: "descending" }, "name").direction).toBe("ascending");
    expect(nextSort(current, "size")).toEqual({ key: "size", direction: "ascending" });
  });
});

describe("listing page", () => {
  test("grows by the step up to the list and falls back when the folder or mode changes", () => {
    const key = pageKey(0, "/Users", false);
    expect(key).toBe("0:/Users:d");
    const grown = grownPage(INITIAL_PAGE, key, 500, 251);
    expect(effectiveLimit(grown, key)).toBe(251);
    expect(effectiveLimit(grown, pageKey(0, "/Users", true))).toBe(FIRST_PAGE);
    expect(effectiveLimit(grownPage(grown, key, 300, 10_000), key)).toBe(551);
  });
});
