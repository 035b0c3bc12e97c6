import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../ipc/fakeBridge";
import { parentPath, pushHistory, splitBreadcrumbs } from "./paths";
import { loadRecentSources, loadShowHidden, loadTheme } from "./persistence";
import { createUiStore } from "./uiStore";

afterEach(() => window.localStorage.clear());

describe("stored settings", () => {
  it("reads a theme only when it is one of the three, and init writes back what is in force", async () => {
    window.localStorage.setItem("brackwen.theme", "solarized");
    const store = createUiStore();
    expect(store.getState().theme).toBe("deep-sea-dark");
    await store.getState().init();
    expect(window.localStorage.getItem("brackwen.theme")).toBe("deep-sea-dark");
    expect(document.documentElement.dataset.theme).toBe("deep-sea-dark");

    store.getState().setTheme("high-contrast");
    expect(loadTheme()).toBe("high-contrast");
  });

  it("shows hidden entries only for a stored 1", () => {
    for (const [stored, expected] of [
      ["1", true],
      ["true", false],
      ["0", false],
    ] as const) {
      window.localStorage.setItem("brackwen.showHidden", stored);
      expect(loadShowHidden(), stored).toBe(expected);
    }
    const store = createUiStore();
    store.getState().toggleShowHidden();
    expect(window.localStorage.getItem("brackwen.showHidden")).toBe("1");
  });

  it("keeps the first six well-formed recent sources and drops the rest", () => {
    const valid = Array.from({ length: 8 }, (_, i) => ({
      path: `/p${i}`,
      label: `L${i}`,
      sourceKind: "raw",
    }));
    const stored = [valid[0], { path: "/bad", label: "no kind" }, 7, ...valid.slice(1)];
    window.localStorage.setItem("brackwen.recentSources", JSON.stringify(stored));
    expect(loadRecentSources().map((item) => item.path)).toEqual(["/p0", "/p1", "/p2", "/p3", "/p4", "/p5"]);

    for (const broken of ["", "{", '{"path":"/x"}', "null"]) {
      window.localStorage.setItem("brackwen.recentSources", broken);
      expect(loadRecentSources(), broken).toEqual([]);
    }
  });

  it("falls back to the defaults when storage refuses, and never throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    const store = createUiStore();
    expect(store.getState()).toMatchObject({ theme: "deep-sea-dark", showHidden: false, recentSources: [] });
    expect(() => store.getState().setTheme("deep-sea-light")).not.toThrow();
    expect(store.getState().theme).toBe("deep-sea-light");
  });

  it("outside the host starts without a disk scan and init only applies the theme", async () => {
    installBridge(null);
    const store = createUiStore();
    expect(store.getState().disksLoading).toBe(false);
    await store.getState().init();
    expect(store.getState()).toMatchObject({ disksLoading: false, appInfo: null, disksReport: null });
  });
});

describe("paths", () => {
  it("splits a folder path into crumbs, however its slashes are written", () => {
    expect(splitBreadcrumbs("//Users///Shared/")).toEqual([
      { label: "/", path: "/" },
      { label: "Users", path: "/Users" },
      { label: "Shared", path: "/Users/Shared" },
    ]);
    expect(splitBreadcrumbs("/")).toEqual([{ label: "/", path: "/" }]);
    expect(splitBreadcrumbs("")).toEqual([{ label: "/", path: "/" }]);
  });

  it.each([
    ["/a", "/"],
    ["/a/b/", "/a"],
    ["/a//b//c", "/a/b"],
    ["", "/"],
    ["/", "/"],
    ["name", "/"],
  ])("the parent of %j is %j", (path, parent) => {
    expect(parentPath(path)).toBe(parent);
  });

  it("keeps the last fifty folders of the history and drops the forward ones", () => {
    let state = { navHistory: ["/"], navIndex: 0 };
    for (let i = 1; i <= 50; i++) state = pushHistory(state.navHistory, state.navIndex, `/f${i}`);
    expect(state.navHistory).toHaveLength(50);
    expect(state.navHistory[0]).toBe("/f1");
    expect(state.navIndex).toBe(49);

    const branched = pushHistory(state.navHistory, 10, "/other");
    expect(branched.navHistory.at(-1)).toBe("/other");
    expect(branched.navIndex).toBe(11);
  });
});
