import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { installDialogPolyfill } from "../components/testing/dialogPolyfill";
import { i18n } from "../i18n";
import { installBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../store";
import { entry, source, standardBridge, volume } from "../store/testBackend";
import { ReplaceDialog } from "./ReplaceDialog";

vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  installDialogPolyfill();
  await i18n.changeLanguage("en");
});

afterEach(() => {
  cleanup();
  installBridge(null);
  useUiStore.setState(useUiStore.getInitialState(), true);
});

const openDialog = () =>
  screen.getAllByRole("dialog", { hidden: true }).find((d) => (d as HTMLDialogElement).open) as
    HTMLElement | undefined;

test("names every file, and only Replace sends the export again with them; Cancel and Escape leave them", async () => {
  const bridge = standardBridge({ "/": [entry("/a")] });
  installBridge(bridge);
  bridge.handle("open_apfs_source", () => source("/d.img", [volume(0, "Data")]));
  await act(() => useUiStore.getState().openSourcePath("/d.img"));
  const paths = ["passwords.txt", "notes/a.txt", "notes/b.txt", "notes/c.txt", "notes/d.txt", "notes/e.txt"];
  const plan = { folder: "f", paths };
  bridge.handle("export_apfs_path", ({ dryRun, replace }) => {
    if (dryRun) return plan;
    if (!replace) throw "6 existing files would be replaced: passwords.txt, notes/a.txt, and 4 more";
    return { filesExported: 6, destination: "/home/me", warnings: [], sha256: null };
  });
  render(<ReplaceDialog />);

  const ask = async () => {
    bridge.answerDialogs("/home/me");
    const exporting = useUiStore.getState().exportItem("/docs", false);
    await vi.waitFor(() => expect(openDialog()).toBeDefined());
    // Wrapped, since an async function would wait for a promise that it answers.
    return { exporting };
  };

  for (const leave of [
    (dialog: HTMLElement) => fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" })),
    (dialog: HTMLElement) => (dialog as HTMLDialogElement).close(),
  ]) {
    const { exporting } = await ask();
    const dialog = openDialog() as HTMLElement;
    expect(within(dialog).getByText("Replace 6 existing files?")).toBeTruthy();
    expect(
      within(dialog)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual(paths);
    await act(async () => {
      leave(dialog);
      await exporting;
    });
    expect(openDialog()).toBeUndefined();
  }
  const agreements = () => bridge.callsOf("export_apfs_path").map((args) => args.replace);
  expect(agreements().filter((agreed) => agreed !== undefined)).toEqual([]);

  const { exporting } = await ask();
  await act(async () => {
    fireEvent.click(within(openDialog() as HTMLElement).getByRole("button", { name: "Replace" }));
    await exporting;
  });
  expect(agreements().filter((agreed) => agreed !== undefined)).toEqual([plan]);
  expect(useUiStore.getState().toasts.at(-1)?.text).toBe("6 file(s) → /home/me");
});
