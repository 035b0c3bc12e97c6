import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { i18n } from "../i18n";
import { useUiStore } from "../store";
import { source, volume } from "../store/testBackend";
import type { CheckpointInfo, PartitionInfo } from "../types/backend";
import { DisksPanel } from "./DisksPanel";

vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  await i18n.changeLanguage("en");
});

afterEach(() => {
  cleanup();
  useUiStore.setState(useUiStore.getInitialState(), true);
});

const partition = (index: number, isApfs: boolean) =>
  ({
    index,
    name: `p${index}`,
    typeLabel: isApfs ? "Apple APFS" : "EFI",
    isApfs,
    sizeBytes: 1,
  }) as PartitionInfo;

function openSource(kind: string) {
  const summary = source("/disk.img", [volume(0, "Data")], kind);
  summary.partitionMap.partitions = [partition(0, false), partition(1, true), partition(2, true)];
  summary.selectedPartitionIndex = 1;
  summary.checkpoints = Array.from(
    { length: 40 },
    (_, i) =>
      ({
        xid: 100 - i,
        blockPaddr: i,
        isInUse: i === 0,
        isNewest: i === 0,
        checksumValid: true,
      }) as CheckpointInfo,
  );
  useUiStore.setState({ source: summary });
}

test("an image offers to open its other APFS partitions and shows the first 16 checkpoints of all", () => {
  openSource("raw");
  render(<DisksPanel />);
  expect(screen.getAllByRole("button", { name: "Open APFS" })).toHaveLength(1);
  expect(screen.getByText("40")).toBeTruthy();
  expect(screen.getAllByText(/^XID #\d+ @ blk \d+$/)).toHaveLength(16);
  expect(
    screen.getByText(
      "Create a bit-exact raw .img forensic backup with atomic .part safety and SHA-256 verification.",
    ),
  ).toBeTruthy();
});

test("an older checkpoint shown is marked older, the newest unreadable, and none is Latest", () => {
  const markedAt = (inUse: number, newest: number) => {
    openSource("raw");
    const summary = useUiStore.getState().source;
    if (summary === null) throw new Error("no source");
    summary.checkpoints.forEach((checkpoint, i) => {
      checkpoint.isInUse = i === inUse;
      checkpoint.isNewest = i === newest;
    });
    return render(<DisksPanel />);
  };
  const boxOf = (text: string) => screen.getByText(text).parentElement?.textContent;

  markedAt(1, 0);
  expect(boxOf("XID #99 @ blk 1")).toContain("Shown · older");
  expect(boxOf("XID #100 @ blk 0")).toContain("Newest · unreadable");
  expect(screen.queryByText("Latest")).toBeNull();
  cleanup();

  markedAt(0, 0);
  expect(boxOf("XID #100 @ blk 0")).toContain("Latest");
  expect(screen.queryByText(/Shown · older|Newest · unreadable/)).toBeNull();
});

test("a host folder gets no open buttons, no checkpoints and the cloning hint", () => {
  openSource("mounted-apfs");
  render(<DisksPanel />);
  expect(screen.queryByRole("button", { name: "Open APFS" })).toBeNull();
  expect(screen.queryByText("APFS Checkpoint Descriptor Ring")).toBeNull();
  expect(screen.getByText(/requires elevated block access/)).toBeTruthy();
});
