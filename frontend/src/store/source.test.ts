import { afterEach, describe, expect, it } from "vitest";
import { installBridge } from "../ipc/fakeBridge";
import { deferred, entry, harness, overlay, source, volume } from "./testBackend";
import { createUiStore } from "./uiStore";

afterEach(() => {
  installBridge(null);
  window.localStorage.clear();
});

const dataVolume = volume(0, "Macintosh HD");
const lockedVolume = volume(1, "Vault", { isEncrypted: true });
const root = [entry("/Users", "directory"), entry("/notes.txt")];

describe("opening a source", () => {
  it("shows its first volume's root, remembers it and reports the volumes", async () => {
    const { bridge, store } = await harness({ "/": root });
    bridge.handle("open_apfs_source", () => source("/images/disk.dmg", [dataVolume, lockedVolume]));
    store.setState({
      activeTab: "disks",
      spaceReport: {} as never,
      clipboard: { mode: "copy", paths: ["/x"] },
    });

    await store.getState().openSourcePath("/images/disk.dmg");

    const state = store.getState();
    expect(state).toMatchObject({
      activeTab: "explorer",
      activeVolumeIndex: 0,
      currentPath: "/",
      entries: root,
      spaceReport: null,
      clipboard: null,
      busyMessage: null,
      entriesLoading: false,
    });
    expect(state.recentSources[0]).toEqual({
      path: "/images/disk.dmg",
      label: "Macintosh HD",
      sourceKind: "raw",
    });
    expect(JSON.parse(window.localStorage.getItem("brackwen.recentSources") ?? "[]")).toHaveLength(1);
    expect(state.toasts.map((toast) => toast.text)).toEqual(["2 APFS volume(s) opened (raw)"]);
    expect(bridge.callsOf("open_apfs_source")).toEqual([{ path: "/images/disk.dmg", partitionIndex: null }]);
  });

  it("moves a reopened path to the front and labels a nameless volume by the file name", async () => {
    const { bridge, store } = await harness({ "/": [] });
    const nameless = volume(0, "");
    bridge.handle("open_apfs_source", ({ path }) => source(path as string, [nameless]));
    for (const path of ["/a/one.img", "/a/two.img", "/a/one.img"])
      await store.getState().openSourcePath(path);
    expect(store.getState().recentSources).toEqual([
      { path: "/a/one.img", label: "one.img", sourceKind: "raw" },
      { path: "/a/two.img", label: "two.img", sourceKind: "raw" },
    ]);
  });

  it("closes an unlock dialog that belongs to the source being replaced", async () => {
    const { bridge, store } = await harness({ "/": root }, source("/first.img", [dataVolume, lockedVolume]));
    await store.getState().selectVolume(1);
    bridge.handle("open_apfs_source", () => source("/second.img", [dataVolume, volume(1, "Plain")]));
    await store.getState().openSourcePath("/second.img");
    expect(store.getState().unlockModalVolumeIndex).toBeNull();
  });

  it("keeps the open source when another fails to open", async () => {
    const { bridge, store } = await harness({ "/": root }, source("/first.img", [dataVolume]));
    bridge.handle("open_apfs_source", () => {
      throw "No APFS container or partition found in source";
    });
    await store.getState().openSourcePath("/broken.img");
    expect(store.getState().source?.sourcePath).toBe("/first.img");
    expect(store.getState().entries).toEqual(root);
    expect(store.getState().toasts.at(-1)).toMatchObject({
      kind: "error",
      text: "No APFS container or partition found in source",
    });
    expect(store.getState().busyMessage).toBeNull();
  });

  it("does nothing outside the host", async () => {
    const store = createUiStore();
    await store.getState().openSourcePath("/x.img");
    await store.getState().openImageDialog();
    expect(store.getState().source).toBeNull();
    expect(store.getState().toasts).toEqual([]);
  });

  it("asks before replacing a source that has staged changes, from any way of opening", async () => {
    const { bridge, store } = await harness({ "/": root }, source("/first.img", [dataVolume]));
    bridge.handle("open_apfs_source", ({ path }) => source(path as string, [dataVolume]));
    store.setState({ overlay: overlay(3) });

    await store.getState().openSourcePath("/second.img", 2);
    await store.getState().openImageDialog();
    expect(bridge.callsOf("open_apfs_source")).toEqual([]);
    expect(bridge.dialogCalls).toEqual([]);
    expect(store.getState().pendingOpen).toEqual({ kind: "imageDialog" });

    store.getState().cancelPendingOpen();
    expect(store.getState().pendingOpen).toBeNull();
    expect(store.getState().source?.sourcePath).toBe("/first.img");

    await store.getState().openSourcePath("/second.img", 2);
    expect(store.getState().pendingOpen).toEqual({ kind: "path", path: "/second.img", partitionIndex: 2 });
    await store.getState().confirmPendingOpen();
    expect(bridge.callsOf("open_apfs_source")).toEqual([{ path: "/second.img", partitionIndex: 2 }]);
    expect(store.getState()).toMatchObject({ pendingOpen: null, overlay: null });
    expect(store.getState().source?.sourcePath).toBe("/second.img");
  });

  it("asks for the picker only after the guard agrees", async () => {
    const { bridge, store } = await harness({ "/": root }, source("/first.img", [dataVolume]));
    bridge.handle("open_apfs_source", ({ path }) => source(path as string, [dataVolume]));
    store.setState({ overlay: overlay(1) });
    await store.getState().openBundleDialog();
    bridge.answerDialogs("/bundles/b.sparsebundle");
    await store.getState().confirmPendingOpen();
    expect(bridge.dialogCalls).toEqual([{ open: { multiple: false, directory: true } }]);
    expect(store.getState().source?.sourcePath).toBe("/bundles/b.sparsebundle");
  });

  it("closing returns to the landing state and forgets the drives", async () => {
    const { bridge, store } = await harness({ "/": root }, source("/first.img", [dataVolume]));
    bridge.handle("close_apfs_source", () => null);
    store.setState({ webdavDrives: [{ id: "d" } as never], webdavTokens: { d: "t" }, activeTab: "space" });
    await store.getState().closeSource();
    expect(store.getState()).toMatchObject({
      source: null,
      entries: [],
      webdavDrives: [],
      webdavTokens: {},
      activeTab: "space",
    });
  });

  it("closes all the same when staged copies stay behind, and says so", async () => {
    const { bridge, store } = await harness({ "/": root }, source("/first.img", [dataVolume]));
    const left = "Could not remove overlay staging folder /tmp/brackwen-overlay/X-1: Permission denied";
    bridge.handle("close_apfs_source", () => {
      throw left;
    });
    await store.getState().closeSource();
    expect(store.getState().source).toBeNull();
    expect(store.getState().toasts.at(-1)).toMatchObject({ kind: "error", text: left });
  });
});

describe("a page that starts again", () => {
  const held = source("/images/bare.img", [dataVolume]);

  it("takes up the back end's source, staged changes and drives, and guards them", async () => {
    const { bridge, store } = await harness({ "/": root });
    // The back end keeps each drive's password; the page asks for those that it will show.
    const guarded = { id: "d1", url: "http://127.0.0.1:1/", requireAuth: true };
    const open = { id: "d2", url: "http://127.0.0.1:2/", requireAuth: false };
    const stopped = { id: "d3", url: "http://127.0.0.1:3/", requireAuth: true };
    bridge.handle("get_active_source", () => held);
    bridge.handle("get_overlay_summary", () => overlay(9));
    bridge.handle("list_webdav_drives", () => [guarded, open, stopped]);
    bridge.handle("get_webdav_drive_token", ({ id }) => (id === "d1" ? "f00d" : null));
    bridge.handle("discover_disks", () => ({ os: "linux", elevatedHint: null, disks: [] }));
    bridge.handle("get_app_info", () => ({ version: "1" }));
    bridge.handle("open_apfs_source", ({ path }) => source(path as string, [dataVolume]));

    await store.getState().init();
    expect(store.getState()).toMatchObject({
      source: held,
      overlay: overlay(9),
      webdavDrives: [guarded, open, stopped],
      webdavTokens: { d1: "f00d" },
      entries: root,
      activeTab: "explorer",
    });
    expect(bridge.callsOf("get_webdav_drive_token")).toEqual([{ id: "d1" }, { id: "d3" }]);
    expect(store.getState().toasts).toEqual([]);

    // Opening the same image again would drop the nine changes: it waits for the guard.
    await store.getState().openSourcePath("/images/bare.img");
    expect(store.getState().pendingOpen).toEqual({
      kind: "path",
      path: "/images/bare.img",
      partitionIndex: null,
    });
    expect(bridge.callsOf("open_apfs_source")).toEqual([]);
  });

  it("keeps a source that the user opened while the back end was still answering", async () => {
    const { bridge, store } = await harness({ "/": root });
    const answer = deferred<unknown>();
    bridge.handle("get_active_source", () => answer.promise);
    bridge.handle("open_apfs_source", () => source("/chosen.img", [dataVolume]));
    const resuming = store.getState().resumeActiveSource();
    await store.getState().openSourcePath("/chosen.img");
    answer.resolve(held);
    await resuming;
    expect(store.getState().source?.sourcePath).toBe("/chosen.img");
  });

  it("stays on the start screen when nothing is open", async () => {
    const { bridge, store } = await harness({ "/": root });
    await store.getState().resumeActiveSource();
    expect(store.getState()).toMatchObject({ source: null, overlay: null });
    expect(bridge.callsOf("list_apfs_dir")).toEqual([]);
  });

  it("asks before opening when only the back end knows of staged changes", async () => {
    const { bridge, store } = await harness({ "/": root });
    bridge.handle("get_overlay_summary", () => overlay(2));
    for (const open of [
      () => store.getState().openSourcePath("/images/bare.img"),
      () => store.getState().openImageDialog(),
    ]) {
      store.setState({ overlay: null, pendingOpen: null });
      await open();
      expect(store.getState().pendingOpen).not.toBeNull();
      expect(store.getState().overlay).toEqual(overlay(2));
    }
    expect(bridge.callsOf("open_apfs_source")).toEqual([]);
    expect(bridge.dialogCalls).toEqual([]);
  });
});

describe("volumes", () => {
  it("asks for the passphrase of a locked volume, then lists it once unlocked", async () => {
    const vault = [entry("/secret.txt")];
    const { bridge, store } = await harness({ "/": root }, source("/d.img", [dataVolume, lockedVolume]));
    bridge.handle("list_apfs_dir", ({ volumeIndex }) => (volumeIndex === 1 ? vault : root));

    await store.getState().selectVolume(1);
    expect(store.getState()).toMatchObject({ unlockModalVolumeIndex: 1, entries: [], activeVolumeIndex: 1 });
    expect(bridge.callsOf("list_apfs_dir")).toEqual([]);

    bridge.handle("unlock_apfs_volume", ({ passphrase }) => {
      if (passphrase !== "right") throw "Incorrect passphrase or unsupported APFS keybag encryption method.";
      return source("/d.img", [dataVolume, { ...lockedVolume, isUnlocked: true }]).container;
    });
    expect(await store.getState().unlockVolume(1, "wrong")).toBe(false);
    expect(store.getState().unlockModalVolumeIndex).toBe(1);

    expect(await store.getState().unlockVolume(1, "right")).toBe(true);
    expect(store.getState()).toMatchObject({ unlockModalVolumeIndex: null, entries: vault });
    expect(store.getState().source?.container.volumes[1]?.isUnlocked).toBe(true);
    expect(store.getState().toasts.at(-1)?.text).toBe("Vault unlocked");
  });

  it("shows no entries or snapshots of the previous volume under the new one", async () => {
    const { bridge, store } = await harness(
      { "/": root },
      source("/d.img", [dataVolume, volume(1, "Other")]),
    );
    const otherListing = deferred<unknown>();
    bridge.handle("list_apfs_dir", () => otherListing.promise);
    const switching = store.getState().selectVolume(1);
    expect(store.getState()).toMatchObject({ activeVolumeIndex: 1, entries: [], entriesLoading: true });
    otherListing.resolve([entry("/other.txt")]);
    await switching;
    expect(store.getState().entries.map((item) => item.path)).toEqual(["/other.txt"]);
  });

  it("drops a snapshot list that arrives after the volume changed", async () => {
    const { bridge, store } = await harness(
      { "/": root },
      source("/d.img", [dataVolume, volume(1, "Other")]),
    );
    const late = deferred<unknown>();
    bridge.handle("list_apfs_snapshots", ({ volumeIndex }) => (volumeIndex === 0 ? late.promise : []));
    const loading = store.getState().loadSnapshots(0);
    await store.getState().selectVolume(1);
    late.resolve([{ name: "old", xid: 1 }]);
    await loading;
    expect(store.getState().snapshots).toEqual([]);
  });

  it("drops answers drawn from a source or volume that has been left", async () => {
    const { bridge, store } = await harness(
      { "/": root },
      source("/first.img", [dataVolume, lockedVolume, volume(2, "Other")]),
    );
    const unlock = deferred<unknown>();
    const space = deferred<unknown>();
    const audit = deferred<unknown>();
    bridge.handle("unlock_apfs_volume", () => unlock.promise);
    bridge.handle("analyze_apfs_space", () => space.promise);
    bridge.handle("verify_apfs_integrity", () => audit.promise);
    bridge.handle("open_apfs_source", () => source("/second.img", [dataVolume]));

    const analysing = store.getState().runSpaceAnalysis();
    await store.getState().selectVolume(2);
    space.resolve({ rootPath: "/", totalBytes: 1 });
    await analysing;
    expect(store.getState()).toMatchObject({ spaceReport: null, spaceLoading: false });

    const unlocking = store.getState().unlockVolume(1, "pw");
    const auditing = store.getState().runIntegrityAudit();
    await store.getState().openSourcePath("/second.img");
    unlock.resolve(source("/first.img", [dataVolume, { ...lockedVolume, isUnlocked: true }]).container);
    audit.resolve({ healthy: true, checks: [] });
    expect(await unlocking).toBe(false);
    await auditing;
    expect(store.getState().source?.sourcePath).toBe("/second.img");
    expect(store.getState().source?.container.volumes).toHaveLength(1);
    expect(store.getState().integrityReport).toBeNull();
  });

  it("browses a snapshot from its root without touching the history", async () => {
    const { bridge, store } = await harness(
      { "/": root, "/Users": [entry("/Users/me", "directory")] },
      source("/d.img", [dataVolume]),
    );
    await store.getState().navigateTo("/Users");
    store.setState({ activeTab: "snapshots" });
    await store.getState().activateSnapshot("weekly");
    expect(store.getState()).toMatchObject({
      activeSnapshot: "weekly",
      currentPath: "/",
      activeTab: "explorer",
      navHistory: ["/", "/Users"],
    });
    expect(bridge.callsOf("list_apfs_dir").at(-1)).toEqual({ volumeIndex: 0, path: "/", snapshot: "weekly" });
  });
});
