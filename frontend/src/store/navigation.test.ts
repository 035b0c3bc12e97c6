import { afterEach, describe, expect, it } from "vitest";
import { installBridge } from "../ipc/fakeBridge";
import { deferred, entry, harness, source, volume } from "./testBackend";

afterEach(() => installBridge(null));

const root = [entry("/A", "directory"), entry("/B", "directory"), entry("/readme.txt")];
const inA = [entry("/A/a.txt")];
const inB = [entry("/B/b.txt")];
const folders = { "/": root, "/A": inA, "/B": inB };
const opened = () => harness(folders, source("/d.img", [volume(0, "Data")]));

describe("listing folders", () => {
  it("walks back and forward through the folders visited", async () => {
    const { store } = await opened();
    await store.getState().navigateTo("/A");
    await store.getState().navigateTo("/B");
    await store.getState().goBack();
    expect(store.getState()).toMatchObject({ currentPath: "/A", navIndex: 1, entries: inA });
    await store.getState().goBack();
    await store.getState().goBack();
    expect(store.getState()).toMatchObject({ currentPath: "/", navIndex: 0 });
    await store.getState().goForward();
    await store.getState().goForward();
    await store.getState().goForward();
    expect(store.getState()).toMatchObject({ currentPath: "/B", navIndex: 2, navHistory: ["/", "/A", "/B"] });
    await store.getState().navigateTo("/B");
    expect(store.getState().navHistory).toHaveLength(3);
  });

  it("drops a listing that arrives after a newer one was asked for", async () => {
    const { bridge, store } = await opened();
    const slowA = deferred<unknown>();
    bridge.handle("list_apfs_dir", ({ path }) => (path === "/A" ? slowA.promise : inB));
    const toA = store.getState().navigateTo("/A");
    await store.getState().navigateTo("/B");
    slowA.resolve(inA);
    await toA;
    expect(store.getState()).toMatchObject({ currentPath: "/B", entries: inB, entriesLoading: false });
  });

  it("keeps loading until the newest listing answers", async () => {
    const { bridge, store } = await opened();
    const answers = [deferred<unknown>(), deferred<unknown>()];
    let asked = 0;
    bridge.handle("list_apfs_dir", () => answers[asked++]?.promise);
    const toB = store.getState().navigateTo("/B");
    const refresh = store.getState().refreshCurrentDir();
    answers[0]?.resolve([entry("/B/stale.txt")]);
    await toB;
    expect(store.getState()).toMatchObject({ entriesLoading: true, entries: [] });
    answers[1]?.resolve(inB);
    await refresh;
    expect(store.getState()).toMatchObject({ entriesLoading: false, entries: inB });
  });

  it("never leaves one folder's entries under another's path when a listing fails", async () => {
    const { store } = await opened();
    await store.getState().navigateTo("/A");
    await store.getState().navigateTo("/missing");
    expect(store.getState()).toMatchObject({ currentPath: "/missing", entries: [], entriesLoading: false });
    expect(store.getState().toasts.at(-1)).toMatchObject({
      kind: "error",
      text: "Path not found in APFS volume: /missing",
    });
  });

  it("keeps a folder's entries when listing that same folder again fails", async () => {
    const { bridge, store } = await opened();
    await store.getState().navigateTo("/A");
    bridge.handle("list_apfs_dir", () => {
      throw "I/O error: device gone";
    });
    await store.getState().refreshCurrentDir();
    expect(store.getState()).toMatchObject({ currentPath: "/A", entries: inA });
  });

  it("does not list a volume that is still locked", async () => {
    const { bridge, store } = await harness(
      folders,
      source("/d.img", [volume(0, "V", { isEncrypted: true })]),
    );
    await store.getState().navigateTo("/A");
    expect(bridge.callsOf("list_apfs_dir")).toEqual([]);
  });
});

describe("searching", () => {
  it("sends the folder shown and a trimmed extension, and shows the results", async () => {
    const { bridge, store } = await opened();
    const hits = [entry("/A/a.txt")];
    bridge.handle("search_apfs_volume", () => ({ entries: hits, warnings: [] }));
    await store.getState().runSearch("a", false, "  txt ");
    await store.getState().runSearch("b", true, "   ");
    expect(bridge.callsOf("search_apfs_volume")).toEqual([
      { volumeIndex: 0, startPath: "/", query: "a", useRegex: false, extension: "txt", snapshot: null },
      { volumeIndex: 0, startPath: "/", query: "b", useRegex: true, extension: null, snapshot: null },
    ]);
    expect(store.getState().searchResults).toBe(hits);
  });

  it("says what the search could not read, the first loss standing for the rest", async () => {
    const { bridge, store } = await opened();
    const warnings = ["Could not read inode 9 (/A/b)", "Maximum folder depth (64) reached at '/A/c'"];
    bridge.handle("search_apfs_volume", () => ({ entries: [entry("/A/a.txt")], warnings }));
    await store.getState().runSearch("a", false, "");
    expect(store.getState().searchResults).toHaveLength(1);
    expect(store.getState().toasts.at(-1)).toMatchObject({
      kind: "warning",
      text: "Could not read inode 9 (/A/b) (+1 more)",
    });
  });

  it("drops results that arrive after the user moved on or cleared the search", async () => {
    const { bridge, store } = await opened();
    const slow = deferred<unknown>();
    bridge.handle("search_apfs_volume", () => slow.promise);
    const searching = store.getState().runSearch("a", false, "");
    await store.getState().navigateTo("/B");
    slow.resolve({ entries: [entry("/A/a.txt")], warnings: [] });
    await searching;
    expect(store.getState()).toMatchObject({ searchResults: null, entries: inB, entriesLoading: false });

    const again = deferred<unknown>();
    bridge.handle("search_apfs_volume", () => again.promise);
    const second = store.getState().runSearch("b", false, "");
    store.getState().clearSearch();
    expect(store.getState().entriesLoading).toBe(false);
    again.reject("Invalid regex: (");
    await second;
    expect(store.getState().searchResults).toBeNull();
    expect(store.getState().toasts.some((toast) => toast.text.startsWith("Invalid regex"))).toBe(false);
  });
});

describe("selecting entries", () => {
  it("selects one, toggles with multi and spans a range from the last one chosen", async () => {
    const { store } = await opened();
    const [a, b, readme] = root as [
      ReturnType<typeof entry>,
      ReturnType<typeof entry>,
      ReturnType<typeof entry>,
    ];
    await store.getState().selectFileEntry(a);
    await store.getState().selectFileEntry(readme, { multi: true });
    expect(store.getState().selectedPaths).toEqual(["/A", "/readme.txt"]);
    await store.getState().selectFileEntry(a, { multi: true });
    expect(store.getState().selectedPaths).toEqual(["/readme.txt"]);
    expect(store.getState().selectedEntry).toBe(a);
    await store.getState().selectFileEntry(readme, { rangeList: root });
    expect(store.getState().selectedPaths).toEqual(["/A", "/B", "/readme.txt"]);
    await store.getState().selectFileEntry(b, { rangeList: [b] });
    expect(store.getState().selectedPaths).toEqual(["/B"]);
  });

  it("loads a file's details and preview, but only a folder's details", async () => {
    const { bridge, store } = await opened();
    await store.getState().selectFileEntry(entry("/readme.txt"));
    expect(store.getState().preview?.text).toBe("hello");
    expect(store.getState().selectedStat?.entry.path).toBe("/readme.txt");
    await store.getState().selectFileEntry(entry("/A", "directory"));
    expect(store.getState()).toMatchObject({ preview: null, previewLoading: false });
    expect(bridge.callsOf("preview_apfs_file")).toEqual([
      { volumeIndex: 0, path: "/readme.txt", snapshot: null, offset: 0, maxBytes: null },
    ]);
  });

  it("drops the details of an entry that is no longer selected", async () => {
    const { bridge, store } = await opened();
    const slowStat = deferred<unknown>();
    bridge.handle("stat_apfs_entry", ({ path }) =>
      path === "/readme.txt" ? slowStat.promise : { entry: entry(path as string), xattrs: [], extents: [] },
    );
    const first = store.getState().selectFileEntry(entry("/readme.txt"));
    await store.getState().selectFileEntry(entry("/A", "directory"));
    slowStat.resolve({ entry: entry("/readme.txt"), xattrs: [], extents: [] });
    await first;
    expect(store.getState().selectedStat?.entry.path).toBe("/A");
    expect(store.getState().previewLoading).toBe(false);
  });

  it("warns when the details cannot be read", async () => {
    const { bridge, store } = await opened();
    bridge.handle("preview_apfs_file", () => {
      throw "Not a regular file: /readme.txt";
    });
    await store.getState().selectFileEntry(entry("/readme.txt"));
    expect(store.getState()).toMatchObject({ selectedStat: null, preview: null, previewLoading: false });
    expect(store.getState().toasts.at(-1)).toMatchObject({ kind: "warning" });
  });
});
