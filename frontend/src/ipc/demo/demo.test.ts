import { afterEach, expect, it } from "vitest";
import { createUiStore } from "../../store/uiStore";
import { createDemoBackend } from ".";
import { installBridge } from "../fakeBridge";
import { ipcApi } from "../api";

afterEach(() => installBridge(null));

it("a page started again on the demo host takes up its source and staged changes", async () => {
  const host = createDemoBackend();
  installBridge(host);
  const first = createUiStore();
  await first.getState().openImageDialog();
  await first.getState().createFolder("Drafts");
  const again = createUiStore();
  await again.getState().resumeActiveSource();
  expect(again.getState().source).toEqual(first.getState().source);
  expect(again.getState().overlay?.changeCount).toBe(1);
});

it("the demo host answers the store from opening an image to unlocking a volume", async () => {
  installBridge(createDemoBackend());
  const store = createUiStore();
  const state = () => store.getState();
  await state().openImageDialog();
  expect(state().source?.container.volumes).toHaveLength(3);
  expect(state().entries.map((entry) => entry.name)).toContain("Users");

  await state().navigateTo("/Users/ada/Documents");
  expect(await state().createFolder("Drafts")).toBe(true);
  expect(state().entries[0]?.name).toBe("Drafts");
  expect(state().overlay?.changeCount).toBe(1);

  await state().selectVolume(2);
  expect(state().unlockModalVolumeIndex).toBe(2);
  expect(await state().unlockVolume(2, "demo")).toBe(true);
  expect(state().toasts.filter((toast) => toast.kind === "error")).toEqual([]);
});

it("the demo host finds entries as the volume compares names, and stages nothing that the view could not show", async () => {
  installBridge(createDemoBackend());
  const store = createUiStore();
  await store.getState().openImageDialog();
  const docs = "/Users/ada/Documents";
  const refusal = (work: Promise<unknown>) =>
    work.then(
      () => "(no error)",
      (error: unknown) => String(error),
    );

  expect(await refusal(ipcApi.createFolder(0, "/users", "ADA"))).toBe("'ADA' adında bir öğe zaten var.");
  expect(await refusal(ipcApi.saveTextFile(0, "/nofolder/b.txt", "x"))).toBe(
    "Path not found in APFS volume: /nofolder",
  );
  expect(await refusal(ipcApi.renameEntry(0, `${docs}/report.txt`, "server.log"))).toBe(
    "'server.log' adında bir öğe zaten var.",
  );
  // Another spelling meets the stored entry, which keeps its own.
  expect((await ipcApi.saveTextFile(0, `${docs.toUpperCase()}/REPORT.TXT`, "edited")).affectedPath).toBe(
    `${docs}/report.txt`,
  );
  await ipcApi.renameEntry(0, `${docs}/report.txt`, "r1.txt");
  expect(await refusal(ipcApi.renameEntry(0, `${docs}/report.txt`, "r2.txt"))).toBe(
    `Path not found in APFS volume: ${docs}/report.txt`,
  );
  const imported = await ipcApi.importFiles(0, docs, ["/home/ada/a.txt", "/home/ada/pipe.fifo"]).send();
  expect(imported).toMatchObject({ count: 1, warnings: ["Skipped FIFO or socket: pipe.fifo"] });
});
