import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { i18n } from "../i18n";
import { useUiStore } from "../store";
import type { DiskInfo } from "../types/backend";
import { LandingScreen } from "./LandingScreen";

vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  await i18n.changeLanguage("en");
});

afterEach(() => {
  cleanup();
  useUiStore.setState(useUiStore.getInitialState(), true);
});

const disk = (identifier: string, extra: Partial<DiskInfo> = {}): DiskInfo => ({
  identifier,
  devicePath: `/dev/${identifier}`,
  model: "",
  transport: "usb",
  sizeBytes: 1024,
  isInternal: false,
  isRemovable: true,
  isDiskImage: false,
  isSynthesized: false,
  hasApfs: false,
  primaryMountPoint: null,
  primaryVolumeName: null,
  partitions: [],
  ...extra,
});

const showScan = (disks: DiskInfo[]) =>
  useUiStore.setState({ disksLoading: false, disksReport: { os: "linux", elevatedHint: null, disks } });

describe("landing disks", () => {
  test("a scan of disk images only shows the no-disks text and the folded images", () => {
    showScan([disk("img1", { isDiskImage: true }), disk("syn1", { isSynthesized: true })]);
    render(<LandingScreen />);
    expect(
      screen.getByText("No physical disks detected yet. Open an image file or click Refresh."),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Virtual / Synthesized Disk Images (2)" }));
    expect(screen.getByText("img1")).toBeTruthy();
  });

  test("a disk with APFS offers only Open, one without only the kit; titles fall back to the identifier", () => {
    const openSourcePath = vi.fn(async () => undefined);
    useUiStore.setState({ openSourcePath });
    showScan([
      disk("sdb", { hasApfs: true, primaryVolumeName: "Backup", model: "SanDisk" }),
      disk("sdc", { isInternal: true }),
    ]);
    render(<LandingScreen />);
    expect(screen.getByText("Backup — SanDisk")).toBeTruthy();
    expect(screen.getByText("sdc")).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Open APFS" })).toHaveLength(1);
    expect(screen.getAllByRole("button", { name: "Generate Portable Kit" })).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Open APFS" }));
    expect(openSourcePath).toHaveBeenCalledWith("/dev/sdb");
  });

  test("before any scan answers, the disks stay in their scanning view", () => {
    render(<LandingScreen />);
    expect(screen.getByText("Scanning connected physical and APFS disks...")).toBeTruthy();
  });
});
