import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge } from "../ipc/fakeBridge";
import type { DriveInfo, ExportSummary } from "../types/backend";
import { deferred, entry, harness, mutation, source, volume } from "./testBackend";

afterEach(() => {
  installBridge(null);
  vi.useRealTimers();
});

const opened = () => harness({ "/": [entry("/a.txt")] }, source("/d.img", [volume(0, "Data")]));

function exported(
  filesExported: number,
  warnings: string[] = [],
  sha256: string | null = null,
): ExportSummary {
  return {
    filesExported,
    dirsCreated: 0,
    symlinksExported: 0,
    bytesWritten: 1,
    sha256,
    destination: "/out/a",
    warnings,
  };
}

const texts = (store: Awaited<ReturnType<typeof opened>>["store"]) =>
  store.getState().toasts.map((toast) => [toast.kind, toast.text]);

describe("exports", () => {
  it("reports the files, the digest and every warning of an export, which makes it partial", async () => {
    const { bridge, store } = await opened();
    bridge.answerDialogs("/out");
    bridge.handle("export_apfs_path", () =>
      exported(3, ["Skipped special device/socket entry: /dev/x", "second"], "0123456789abcdef0123"),
    );
    await store.getState().exportItem("/a", true);
    expect(texts(store)).toEqual([
      [
        "warning",
        "Partial export: 3 file(s) → /out/a · SHA-256: 0123456789ab…; 2 warning(s): Skipped special device/socket entry: /dev/x",
      ],
    ]);
    expect(bridge.callsOf("export_apfs_path")).toEqual([
      { volumeIndex: 0, apfsPath: "/a", destDir: "/out", verifySha256: true, snapshot: null },
    ]);
  });

  it("adds up the files of several exports and keeps their warnings", async () => {
    const { bridge, store } = await opened();
    bridge.answerDialogs("/out");
    const answers = [exported(2), exported(5, ["Skipped special device/socket entry: /b/fifo"])];
    bridge.handle("export_apfs_path", () => answers.shift());
    await store.getState().exportMultipleItems(["/a", "/b"], false);
    expect(texts(store)).toEqual([
      [
        "warning",
        "Partial export: 7 dosya → /out; 1 warning(s): Skipped special device/socket entry: /b/fifo",
      ],
    ]);
  });

  it("stops a run at its first failure and does nothing when the picker is cancelled", async () => {
    const { bridge, store } = await opened();
    await store.getState().exportItem("/a", false);
    expect(bridge.callsOf("export_apfs_path")).toEqual([]);

    bridge.answerDialogs("/out");
    bridge.handle("export_apfs_path", ({ apfsPath }) => {
      if (apfsPath === "/b") throw "I/O error: no space left";
      return exported(1);
    });
    await store.getState().exportMultipleItems(["/a", "/b", "/c"], false);
    expect(bridge.callsOf("export_apfs_path").map((args) => args.apfsPath)).toEqual(["/a", "/b"]);
    expect(texts(store)).toEqual([["error", "I/O error: no space left"]]);
    expect(store.getState().busyMessage).toBeNull();
  });

  it("clones to the chosen file and shows the digest without a colon", async () => {
    const { bridge, store } = await opened();
    bridge.answerDialogs("/backups/disk.img");
    bridge.handle("clone_apfs_image", ({ destPath }) => ({
      sourcePath: "/d.img",
      destinationPath: destPath,
      bytesCopied: 1,
      sha256: "ffffffffffffffffffff",
    }));
    await store.getState().cloneSourceToImg("/d.img", true);
    expect(bridge.dialogCalls[0]).toMatchObject({ save: { defaultPath: "apfs-backup.img" } });
    expect(texts(store)).toEqual([["success", "Cloned → /backups/disk.img · SHA-256 ffffffffffff…"]]);
  });
});

describe("writing where files already are", () => {
  const refusal = "6 existing files would be replaced: a.txt, d/b.txt, c.txt, e/1, e/2, and 1 more";
  // More than the refusal names: the user is shown, and agrees to, every one.
  const plan = { folder: "the folder as it was", paths: ["a.txt", "d/b.txt", "c.txt", "e/1", "e/2", "e/3"] };
  type Store = Awaited<ReturnType<typeof opened>>["store"];
  const cases: [string, string, (store: Store) => Promise<unknown>, unknown, string][] = [
    [
      "an export",
      "export_apfs_path",
      (store) => store.getState().exportItem("/a", false),
      exported(1),
      "1 file(s) → /out/a",
    ],
    [
      "an export of several items",
      "export_apfs_path",
      (store) => store.getState().exportMultipleItems(["/a"], false),
      exported(1),
      "1 dosya → /out",
    ],
    [
      "an apply",
      "apply_overlay_to_dir",
      (store) => store.getState().applyOverlayToFolder(),
      4,
      "4 taslak değişiklik → /out konumuna uygulandı",
    ],
    [
      // Picked or dropped, every import comes here.
      "an import into a host folder",
      "import_files_to_apfs",
      (store) => store.getState().importHostPaths(["/home/me/a.txt"]),
      mutation("/", { mode: "native-rw", overlay: null }),
      "1 öğe diske eklendi (/)",
    ],
    [
      "a portable kit",
      "create_portable_access_kit",
      (store) => store.getState().generatePortableKit(),
      ["/out/README-Brackwen.md", "/out/Open-APFS-Windows.ps1", "/out/open-apfs-linux.sh"],
      "Portable Kit created (3 files) in /out",
    ],
  ];
  /** The back end: refuses unasked, plans on a dry run, and writes once handed an agreement. */
  const backend =
    (answer: unknown, planned = plan) =>
    ({ dryRun, replace }: Record<string, unknown>) => {
      if (dryRun) return planned;
      if (replace === undefined) throw refusal;
      return answer;
    };

  it.each(cases)(
    "%s asks with the whole plan; Cancel sends nothing more",
    async (_case, command, run, answer) => {
      const { bridge, store } = await opened();
      bridge.answerDialogs("/out");
      bridge.handle(command, backend(answer));
      const running = run(store);
      await vi.waitFor(() => expect(store.getState().replaceQuestion).not.toBeNull());
      expect(store.getState().replaceQuestion).toEqual({ paths: plan.paths });
      store.getState().answerReplace(false);
      await running;
      const [first, ...rest] = bridge.callsOf(command);
      expect(first).not.toHaveProperty("replace");
      expect(rest).toEqual([{ ...first, dryRun: true }]);
      expect(store.getState()).toMatchObject({ replaceQuestion: null, busyMessage: null, toasts: [] });
    },
  );

  it.each(cases)("%s hands the plan back as it was on Replace", async (_case, command, run, answer, done) => {
    const { bridge, store } = await opened();
    bridge.answerDialogs("/out");
    bridge.handle(command, backend(answer));
    const running = run(store);
    await vi.waitFor(() => expect(store.getState().replaceQuestion).not.toBeNull());
    store.getState().answerReplace(true);
    await running;
    const [first, , agreed] = bridge.callsOf(command);
    expect(agreed).toEqual({ ...first, replace: plan });
    expect(texts(store)).toEqual([["success", done]]);
  });

  it("asks nothing when the files in the way are gone by the dry run, and still sends the agreement", async () => {
    const { bridge, store } = await opened();
    bridge.answerDialogs("/out");
    const nothing = { folder: "the folder as it was", paths: [] };
    bridge.handle("export_apfs_path", backend(exported(1), nothing));
    await store.getState().exportItem("/a", false);
    expect(store.getState().replaceQuestion).toBeNull();
    expect(bridge.callsOf("export_apfs_path").at(-1)?.replace).toEqual(nothing);
    expect(texts(store)).toEqual([["success", "1 file(s) → /out/a"]]);
  });

  it("shows any other refusal as it is, without asking", async () => {
    const { bridge, store } = await opened();
    bridge.answerDialogs("/out");
    const other = "Cannot write /out: 3 existing files would be replaced: a.txt";
    bridge.handle("export_apfs_path", () => {
      throw other;
    });
    await store.getState().exportItem("/a", false);
    expect(store.getState().replaceQuestion).toBeNull();
    expect(bridge.callsOf("export_apfs_path")).toHaveLength(1);
    expect(texts(store)).toEqual([["error", other]]);
  });
});

const drive = { id: "d1", url: "http://127.0.0.1:8080/" } as DriveInfo;

describe("virtual drives", () => {
  it("keeps each drive's password beside it until the drive stops", async () => {
    const { bridge, store } = await opened();
    bridge.handle("start_webdav_drive", () => ({ info: drive, token: null }));
    bridge.handle("stop_webdav_drive", () => true);
    await store.getState().startWebDav(0, null, 0, false);
    expect(store.getState()).toMatchObject({ webdavDrives: [drive], webdavTokens: { d1: null } });
    await store.getState().stopWebDav("d1");
    expect(store.getState()).toMatchObject({ webdavDrives: [], webdavTokens: {} });
    expect(texts(store)).toEqual([
      ["success", "WebDAV Virtual Drive: http://127.0.0.1:8080/"],
      ["info", "Virtual Drive stopped"],
    ]);
  });

  it("asks the back end only for the passwords that it does not hold", async () => {
    const { bridge, store } = await opened();
    const guarded = { ...drive, requireAuth: true };
    const other = { ...guarded, id: "d2" };
    bridge.handle("start_webdav_drive", () => ({ info: guarded, token: "held" }));
    bridge.handle("list_webdav_drives", () => [guarded, other]);
    bridge.handle("get_webdav_drive_token", () => "asked");
    await store.getState().startWebDav(0, null, 0, true);
    await store.getState().refreshWebDav();
    expect(store.getState().webdavTokens).toEqual({ d1: "held", d2: "asked" });
    expect(bridge.callsOf("get_webdav_drive_token")).toEqual([{ id: "d2" }]);
  });

  it("keeps a drive listed when stopping it fails, and warns when attaching fails", async () => {
    const { bridge, store } = await opened();
    store.setState({ webdavDrives: [drive], webdavTokens: { d1: "secret" } });
    bridge.handle("stop_webdav_drive", () => {
      throw "busy";
    });
    bridge.handle("attach_webdav_os", () => {
      throw "Invalid Windows drive letter (expected e.g. Z:).";
    });
    await store.getState().stopWebDav("d1");
    await store.getState().attachWebDavOs(drive.url);
    expect(store.getState().webdavDrives).toEqual([drive]);
    expect(texts(store)).toEqual([["warning", "Invalid Windows drive letter (expected e.g. Z:)."]]);
    expect(bridge.callsOf("attach_webdav_os")).toEqual([
      { url: drive.url, driveOrMountpoint: null, username: null, token: null },
    ]);
  });
});

describe("feedback", () => {
  it("shows at most five toasts, each for 5.2 seconds", async () => {
    vi.useFakeTimers();
    const { store } = await opened();
    for (let i = 1; i <= 6; i++) {
      store.getState().pushToast("info", `t${i}`);
      vi.advanceTimersByTime(100);
    }
    expect(store.getState().toasts.map((toast) => toast.text)).toEqual(["t2", "t3", "t4", "t5", "t6"]);
    vi.advanceTimersByTime(5300 - 600);
    expect(store.getState().toasts.map((toast) => toast.text)).toEqual(["t3", "t4", "t5", "t6"]);
    vi.advanceTimersByTime(400);
    expect(store.getState().toasts).toEqual([]);
  });

  it("keeps the busy text of an operation still running when another ends first", async () => {
    const { bridge, store } = await opened();
    const slowImport = deferred<unknown>();
    bridge.handle("import_files_to_apfs", () => slowImport.promise);
    bridge.handle("delete_apfs_entry", () => ({
      mode: "safe-overlay",
      affectedPath: "/",
      count: 1,
      overlay: null,
    }));
    const importing = store.getState().importHostPaths(["/h/a"]);
    expect(store.getState().busyMessage).toBe("1 öğe kopyalanıyor...");
    await store.getState().deleteMultipleItems(["/a.txt"]);
    expect(store.getState().busyMessage).toBe("1 öğe kopyalanıyor...");
    slowImport.resolve({ mode: "safe-overlay", affectedPath: "/", count: 1, overlay: null, warnings: [] });
    await importing;
    expect(store.getState().busyMessage).toBeNull();
  });

  it("init loads the disks, the application and the drives, and reports a failure once", async () => {
    const { bridge, store } = await opened();
    bridge.handle("discover_disks", () => ({ os: "linux", elevatedHint: null, disks: [] }));
    bridge.handle("get_app_info", () => ({ version: "1.3.1" }));
    bridge.handle("list_webdav_drives", () => [drive]);
    await store.getState().init();
    expect(store.getState()).toMatchObject({ appInfo: { version: "1.3.1" }, webdavDrives: [drive] });
    expect(store.getState().disksLoading).toBe(false);
    expect(bridge.callsOf("discover_disks")).toEqual([{ force: false }]);

    bridge.handle("list_webdav_drives", () => {
      throw "down";
    });
    store.setState({ appInfo: null });
    await store.getState().init();
    expect(store.getState().appInfo).toBeNull();
    expect(texts(store)).toEqual([["error", "down"]]);
  });
});
