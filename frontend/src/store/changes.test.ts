import { afterEach, describe, expect, it } from "vitest";
import { installBridge } from "../ipc/fakeBridge";
import type { FilePreview } from "../types/backend";
import { entry, harness, mutation, overlay, source, volume } from "./testBackend";

afterEach(() => installBridge(null));

const root = [
  entry("/Docs", "directory"),
  entry("/notes.txt"),
  entry("/b.txt"),
  entry("/c.txt"),
  entry("/cafe\u0301.txt"),
];
const docs = [entry("/Docs/report.txt")];
const opened = (kind = "raw") =>
  harness({ "/": root, "/Docs": docs }, source("/d.img", [volume(0, "Data")], kind));

function textPreview(path: string, text: string, extra: Partial<FilePreview> = {}): FilePreview {
  return {
    path,
    totalSize: text.length,
    previewBytes: text.length,
    kind: "text",
    mime: "text/plain",
    text,
    dataUrl: null,
    hexLines: [],
    warnings: [],
    ...extra,
  };
}

describe("names that a person types", () => {
  it("refuses a slash in a new file, folder or new name, without a call", async () => {
    const { bridge, store } = await opened();
    const tries = [
      () => store.getState().createNewTextFile("nofolder/b.txt"),
      () => store.getState().createFolder("a/b"),
      () => store.getState().renameItem("/notes.txt", "x/y"),
    ];
    for (const attempt of tries) {
      expect(await attempt()).toBe(false);
      expect(store.getState().toasts.at(-1)?.kind).toBe("error");
    }
    for (const command of ["save_apfs_text_file", "create_apfs_folder", "rename_apfs_entry"])
      expect(bridge.callsOf(command)).toEqual([]);
  });
});

describe("new files", () => {
  it("refuses a name that the listing shows, without writing anything", async () => {
    const { bridge, store } = await opened();
    bridge.handle("save_apfs_text_file", () => mutation("/x"));
    // The volume ignores case and Unicode form, so a name differing only in those is the same entry.
    for (const name of ["notes.txt", "NOTES.TXT", "caf\u00e9.txt", "CAF\u00c9.TXT"]) {
      expect(await store.getState().createNewTextFile(name)).toBe(false);
      expect(store.getState().toasts.at(-1)).toMatchObject({
        kind: "error",
        text: `'${name}' adında bir öğe zaten var.`,
      });
    }
    expect(bridge.callsOf("save_apfs_text_file")).toEqual([]);
  });

  it("leaves a name that the listing does not show to the back end, which refuses what is taken", async () => {
    const { bridge, store } = await opened();
    store.setState({ entries: [] });
    bridge.handle("save_apfs_text_file", () => {
      throw "'notes.txt' adında bir öğe zaten var.";
    });
    expect(await store.getState().createNewTextFile("notes.txt")).toBe(false);
    expect(bridge.callsOf("save_apfs_text_file")).toEqual([
      { volumeIndex: 0, path: "/notes.txt", content: "", createNew: true },
    ]);
    expect(bridge.callsOf("stat_apfs_entry")).toEqual([]);
    expect(store.getState().toasts.at(-1)).toMatchObject({
      kind: "error",
      text: "'notes.txt' adında bir öğe zaten var.",
    });
  });

  it("creates a file in the root, lists it and opens its editor", async () => {
    const { bridge, store } = await opened();
    const created = entry("/new.txt");
    bridge.handle("save_apfs_text_file", ({ path }) => {
      root.push(created);
      return mutation(path as string, { overlay: overlay(2) });
    });
    try {
      expect(await store.getState().createNewTextFile("new.txt")).toBe(true);
    } finally {
      root.pop();
    }
    expect(bridge.callsOf("save_apfs_text_file")).toEqual([
      { volumeIndex: 0, path: "/new.txt", content: "", createNew: true },
    ]);
    expect(store.getState()).toMatchObject({ autoEditPath: "/new.txt", overlay: overlay(2) });
    expect(store.getState().selectedEntry?.path).toBe("/new.txt");
    expect(store.getState().toasts.at(-1)?.text).toBe("Dosya oluşturuldu: /new.txt");
  });
});

describe("saving text", () => {
  it("refuses to save a preview that holds only the file's beginning", async () => {
    const { bridge, store } = await opened();
    bridge.handle("save_apfs_text_file", () => mutation("/notes.txt"));
    store.setState({ preview: textPreview("/notes.txt", "head", { totalSize: 10_000_000 }) });
    expect(await store.getState().saveTextContent("/notes.txt", "head and more")).toBe(false);
    expect(bridge.callsOf("save_apfs_text_file")).toEqual([]);
  });

  it.each([
    ["keeps CRLF line ends of a CRLF file", "a\r\nb\r\n", "a\nb\nc\n", "a\r\nb\r\nc\r\n"],
    ["leaves LF files alone", "a\nb\n", "a\nb\nc", "a\nb\nc"],
  ])("%s", async (_case, original, edited, saved) => {
    const { bridge, store } = await opened();
    bridge.handle("save_apfs_text_file", () => mutation("/notes.txt"));
    store.setState({ preview: textPreview("/notes.txt", original) });
    expect(await store.getState().saveTextContent("/notes.txt", edited)).toBe(true);
    expect(bridge.callsOf("save_apfs_text_file")).toEqual([
      { volumeIndex: 0, path: "/notes.txt", content: saved },
    ]);
    expect(store.getState().toasts.at(-1)?.text).toBe("Taslak (Overlay) kaydedildi: /notes.txt");
    expect(store.getState().selectedEntry?.path).toBe("/notes.txt");
  });
});

describe("deleting several entries", () => {
  it("stops at the first failure, and lists the folder again when some were deleted", async () => {
    const { bridge, store } = await opened();
    bridge.handle("delete_apfs_entry", ({ path }) => {
      if (path === "/b.txt") throw "Dosya silinemedi: busy";
      return mutation(path as string, { overlay: overlay(1) });
    });
    const listedBefore = bridge.callsOf("list_apfs_dir").length;

    expect(await store.getState().deleteMultipleItems(["/notes.txt", "/b.txt", "/c.txt"])).toBe(false);
    expect(bridge.callsOf("delete_apfs_entry").map((args) => args.path)).toEqual(["/notes.txt", "/b.txt"]);
    expect(store.getState().toasts.at(-1)).toMatchObject({ kind: "error", text: "Dosya silinemedi: busy" });
    expect(store.getState()).toMatchObject({ overlay: overlay(1), busyMessage: null });
    expect(bridge.callsOf("list_apfs_dir").length).toBe(listedBefore + 1);
  });

  it("reports the whole run by the mode of the answers", async () => {
    const { bridge, store } = await opened("mounted-apfs");
    bridge.handle("delete_apfs_entry", ({ path }) =>
      mutation(path as string, { mode: "native-rw", overlay: null }),
    );
    expect(await store.getState().deleteMultipleItems(["/b.txt", "/c.txt"])).toBe(true);
    expect(store.getState().toasts.at(-1)).toMatchObject({ kind: "info", text: "2 öğe silindi" });
    expect(await store.getState().deleteMultipleItems([])).toBe(false);
  });
});

describe("transfers", () => {
  it("clears the clipboard after a move but keeps it after a copy", async () => {
    const { bridge, store } = await opened();
    bridge.handle("transfer_apfs_entries", ({ sources }) =>
      mutation("/", { count: (sources as string[]).length }),
    );
    await store.getState().navigateTo("/Docs");

    store.getState().setClipboard({ mode: "copy", paths: ["/notes.txt"] });
    await store.getState().pasteClipboard();
    expect(store.getState().clipboard).toEqual({ mode: "copy", paths: ["/notes.txt"] });
    expect(store.getState().toasts.at(-1)?.text).toBe("1 öğe kopyalandı → /Docs");

    store.getState().setClipboard({ mode: "move", paths: ["/b.txt", "/c.txt"] });
    await store.getState().pasteClipboard();
    expect(store.getState().clipboard).toBeNull();
    expect(store.getState().toasts.at(-1)?.text).toBe("2 öğe taşındı → /Docs");
    expect(bridge.callsOf("transfer_apfs_entries").at(-1)).toEqual({
      volumeIndex: 0,
      sources: ["/b.txt", "/c.txt"],
      destDir: "/Docs",
      mode: "move",
    });
  });

  it("lists the folder again after a transfer or import that failed part-way", async () => {
    const { bridge, store } = await opened();
    bridge.handle("transfer_apfs_entries", () => {
      throw "Dosya içeriği güvenli taslak katmanına kopyalanamadı.";
    });
    bridge.handle("import_files_to_apfs", () => {
      throw "I/O error: disk full";
    });
    const listed = () => bridge.callsOf("list_apfs_dir").length;
    const before = listed();
    await store.getState().duplicateItems(["/notes.txt"]);
    await store.getState().importHostPaths(["/home/me/a.txt"]);
    expect(listed()).toBe(before + 2);
    expect(store.getState().busyMessage).toBeNull();
  });

  it("imports into the folder it started in, and lists that folder with a history entry", async () => {
    const { bridge, store } = await opened();
    await store.getState().navigateTo("/Docs");
    bridge.handle("import_files_to_apfs", async () => {
      await store.getState().navigateTo("/");
      return mutation("/Docs", { count: 2 });
    });
    await store.getState().importHostPaths(["/home/a", "/home/b"]);
    expect(bridge.callsOf("import_files_to_apfs")[0]).toMatchObject({ destDir: "/Docs" });
    expect(store.getState()).toMatchObject({
      currentPath: "/Docs",
      navHistory: ["/", "/Docs", "/", "/Docs"],
    });
    expect(store.getState().toasts.at(-1)?.text).toBe("2 öğe Güvenli Taslak Katmanına (Overlay) eklendi");
  });

  it("names what an import left out, and an import of nothing is no success", async () => {
    const { bridge, store } = await opened();
    const skipped = ["Skipped link: d/l", "Skipped FIFO or socket: d/f"];
    for (const [mode, count, warnings, text] of [
      [
        "safe-overlay",
        1,
        skipped,
        "1 öğe Güvenli Taslak Katmanına (Overlay) eklendi; 2 öğe atlandı: Skipped link: d/l, Skipped FIFO or socket: d/f",
      ],
      [
        "safe-overlay",
        0,
        skipped.slice(1),
        "0 öğe Güvenli Taslak Katmanına (Overlay) eklendi; 1 öğe atlandı: Skipped FIFO or socket: d/f",
      ],
      [
        "native-rw",
        1,
        skipped,
        "1 öğe diske eklendi (/); 2 öğe atlandı: Skipped link: d/l, Skipped FIFO or socket: d/f",
      ],
    ] as const) {
      bridge.handle("import_files_to_apfs", () =>
        mutation("/", {
          mode,
          count,
          warnings: [...warnings],
          overlay: mode === "native-rw" ? null : overlay(1),
        }),
      );
      await store.getState().importHostPaths(["/home/me/d"]);
      expect(store.getState().toasts.at(-1)).toMatchObject({ kind: "warning", text });
    }
  });
});

describe("the overlay", () => {
  it("discarding clears the staged changes; a failed one shows what the back end still holds", async () => {
    const { bridge, store } = await opened();
    const left = "Could not remove overlay staging folder /tmp/brackwen-overlay/X-1: Permission denied";
    for (const [failure, held] of [
      ["No APFS disk or image is currently open.", overlay(4)],
      [left, null],
    ] as const) {
      store.setState({ overlay: overlay(4) });
      bridge.handle("clear_overlay", () => {
        throw failure;
      });
      bridge.handle("get_overlay_summary", () => held);
      await store.getState().discardOverlay();
      expect(store.getState().overlay).toEqual(held);
      expect(store.getState().toasts.at(-1)).toMatchObject({ kind: "error", text: failure });
    }
    bridge.handle("clear_overlay", () => null);
    await store.getState().discardOverlay();
    expect(store.getState().overlay).toBeNull();
    expect(store.getState().toasts.at(-1)?.text).toBe("Taslak (Overlay) değişiklikleri temizlendi");
  });
});
