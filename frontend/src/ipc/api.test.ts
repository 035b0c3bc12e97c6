import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ipcApi } from "./api";
import { HOST_EVENTS, hasBackend, listenHostEvent, type DropPayload } from "./bridge";
import { createFakeBridge, installBridge, type FakeBridge } from "./fakeBridge";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = createFakeBridge();
  installBridge(bridge);
});
afterEach(() => installBridge(null));

describe("ipcApi", () => {
  it("sends every optional argument under its key, as null when not given", async () => {
    bridge.handle("discover_disks", () => ({ disks: [] }));
    bridge.handle("preview_apfs_file", () => ({}));
    bridge.handle("search_apfs_volume", () => ({ entries: [], warnings: [] }));
    bridge.handle("start_webdav_drive", () => ({}));
    bridge.handle("attach_webdav_os", () => ({}));
    bridge.handle("open_apfs_source", () => ({}));

    await ipcApi.discoverDisks();
    await ipcApi.previewFile(0, "/a.txt", null);
    await ipcApi.searchVolume(1, "/", "x", false);
    await ipcApi.startWebDav(0, "snap", 8080, true);
    await ipcApi.attachWebDavOs("http://127.0.0.1:1/", undefined, "u");
    await ipcApi.openSource("/img.dmg");

    expect(bridge.calls.map((call) => [call.command, call.args])).toEqual([
      ["discover_disks", { force: false }],
      ["preview_apfs_file", { volumeIndex: 0, path: "/a.txt", snapshot: null, offset: 0, maxBytes: null }],
      [
        "search_apfs_volume",
        { volumeIndex: 1, startPath: "/", query: "x", useRegex: false, extension: null, snapshot: null },
      ],
      ["start_webdav_drive", { volumeIndex: 0, snapshot: "snap", port: 8080, requireAuth: true }],
      [
        "attach_webdav_os",
        { url: "http://127.0.0.1:1/", driveOrMountpoint: null, username: "u", token: null },
      ],
      ["open_apfs_source", { path: "/img.dmg", partitionIndex: null }],
    ]);
  });

  it("passes answers and rejections on unchanged", async () => {
    const answer = { version: "1.3.1", build: "131", capabilities: {} };
    bridge.handle("get_app_info", () => answer);
    bridge.handle("close_apfs_source", () => {
      throw "No APFS disk or image is currently open.";
    });
    await expect(ipcApi.getAppInfo()).resolves.toBe(answer);
    await expect(ipcApi.closeSource()).rejects.toBe("No APFS disk or image is currently open.");
    expect(bridge.callsOf("close_apfs_source")).toEqual([{}]);
  });

  it.each([
    ["a cancel", null, null, []],
    ["a single path", "/x.dmg", "/x.dmg", ["/x.dmg"]],
    ["a list", ["/a", 7, "/b"], null, ["/a", "/b"]],
  ])("narrows the pickers' answers: %s", async (_case, dialogAnswer, single, many) => {
    bridge.answerDialogs(dialogAnswer, dialogAnswer, dialogAnswer, dialogAnswer);
    expect(await ipcApi.pickSourceImage()).toEqual(single);
    expect(await ipcApi.pickSparsebundleOrFolder()).toEqual(single);
    expect(await ipcApi.pickSaveImagePath("apfs-backup.img")).toEqual(single);
    expect(await ipcApi.pickFilesToUpload()).toEqual(many);
  });

  it("asks the pickers for what each one is for", async () => {
    await ipcApi.pickSourceImage();
    await ipcApi.pickSparsebundleOrFolder();
    await ipcApi.pickSaveImagePath("apfs-backup.img");
    await ipcApi.pickFilesToUpload();
    expect(bridge.dialogCalls).toEqual([
      {
        open: {
          multiple: false,
          directory: false,
          filters: [
            { name: "APFS Disk Images", extensions: ["dmg", "img", "raw", "dd", "bin", "sparseimage"] },
          ],
        },
      },
      { open: { multiple: false, directory: true } },
      {
        save: { defaultPath: "apfs-backup.img", filters: [{ name: "Raw Disk Image", extensions: ["img"] }] },
      },
      { open: { multiple: true, directory: false } },
    ]);
  });
});

describe("host events", () => {
  it("delivers payloads until the subscription ends", async () => {
    const seen: unknown[] = [];
    const stop = await listenHostEvent<DropPayload>(HOST_EVENTS.dragDrop, (payload) =>
      seen.push(payload.paths),
    );
    bridge.emit(HOST_EVENTS.dragDrop, { paths: ["/a.dmg"] });
    stop();
    bridge.emit(HOST_EVENTS.dragDrop, { paths: ["/b.dmg"] });
    expect(seen).toEqual([["/a.dmg"]]);
  });
});

describe("hasBackend", () => {
  it("follows the bridge's presence at every call", async () => {
    expect(hasBackend()).toBe(true);
    installBridge(null);
    expect(hasBackend()).toBe(false);
    await expect(ipcApi.getAppInfo()).rejects.toThrow("bridge is not available");
  });
});
