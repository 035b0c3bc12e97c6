import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { i18n } from "../i18n";
import { useUiStore } from "../store";
import { entry } from "../store/testBackend";
import type { SpaceReport } from "../types/backend";
import { StorageMapPanel, shareText } from "./StorageMapPanel";

vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  await i18n.changeLanguage("tr");
});

afterEach(() => {
  cleanup();
  useUiStore.setState(useUiStore.getInitialState(), true);
});

test.each([
  [12.345, "12.3%"],
  [0, "0.0%"],
  [100, "100.0%"],
])("a share of %s reads %s in every language", (percent, text) => {
  expect(shareText(percent)).toBe(text);
});

test("a file of the report opens in the explorer, selected in its folder", async () => {
  const target = entry("/Users/.big.log");
  const navigateTo = vi.fn(async () => useUiStore.setState({ entries: [entry("/Users/a"), target] }));
  const selectFileEntry = vi.fn(async () => undefined);
  const item = { path: target.path, name: ".big.log", sizeBytes: 2048, fileCount: 1, percent: 140 };
  const report: SpaceReport = {
    rootPath: "/",
    totalBytes: 2048,
    totalFiles: 12345,
    totalDirs: 1,
    topFolders: [],
    topFiles: [item],
    byExtension: [],
    warnings: [],
  };
  useUiStore.setState({ spaceReport: report, navigateTo, selectFileEntry });
  const view = render(<StorageMapPanel />);
  expect(screen.getByText("Dosya: 12.345")).toBeTruthy();
  expect((view.container.querySelector(".bw-bar-fill") as HTMLElement).style.width).toBe("100%");

  await act(async () => void fireEvent.click(screen.getByTitle(target.path)));
  expect(useUiStore.getState().activeTab).toBe("explorer");
  expect(navigateTo).toHaveBeenCalledWith("/Users");
  expect(selectFileEntry).toHaveBeenCalledWith(target);
});
