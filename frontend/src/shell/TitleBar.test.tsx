import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { installDialogPolyfill } from "../components/testing/dialogPolyfill";
import { i18n } from "../i18n";
import { HOST_EVENTS } from "../ipc";
import { createFakeBridge, installBridge } from "../ipc/fakeBridge";
import { useUiStore } from "../store";
import { overlay, source, volume } from "../store/testBackend";
import type { DriveInfo } from "../types/backend";
import { TitleBar } from "./TitleBar";

vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  installDialogPolyfill();
  await i18n.changeLanguage("en");
});

const drive = { id: "d1", url: "http://127.0.0.1:1/" } as DriveInfo;
let actions: Record<string, ReturnType<typeof vi.fn>>;

beforeEach(() => {
  actions = {
    closeSource: vi.fn(async () => undefined),
    applyOverlayToFolder: vi.fn(async () => true),
    quitApp: vi.fn(async () => undefined),
    confirmPendingOpen: vi.fn(async () => undefined),
    cancelPendingOpen: vi.fn(),
  };
  useUiStore.setState({
    ...useUiStore.getInitialState(),
    source: source("/img.dmg", [volume(0, "Data")]),
    ...actions,
  });
});

afterEach(() => {
  cleanup();
  installBridge(null);
  useUiStore.setState(useUiStore.getInitialState(), true);
});

const openDialog = () =>
  screen.getAllByRole("dialog", { hidden: true }).find((d) => (d as HTMLDialogElement).open) as
    HTMLElement | undefined;

describe("closing a source", () => {
  test("closes at once with nothing staged and no drive running", () => {
    render(<TitleBar />);
    fireEvent.click(screen.getByRole("button", { name: "Close Source" }));
    expect(actions.closeSource).toHaveBeenCalledTimes(1);
    expect(openDialog()).toBeUndefined();
  });

  test("with only a running drive asks first, counts no changes and offers no Apply", () => {
    useUiStore.setState({ webdavDrives: [drive] });
    render(<TitleBar />);
    fireEvent.click(screen.getByRole("button", { name: "Close Source" }));
    const dialog = openDialog() as HTMLElement;
    expect(dialog.textContent).toContain(
      "discard 0 pending Safe Overlay change(s) and stop 1 active Virtual Drive(s)",
    );
    expect(within(dialog).queryByRole("button", { name: "Apply / Export Changes..." })).toBeNull();
    expect(actions.closeSource).not.toHaveBeenCalled();
    fireEvent.click(within(dialog).getByRole("button", { name: "Close Source" }));
    expect(actions.closeSource).toHaveBeenCalledTimes(1);
  });
});

describe("a close request of the window", () => {
  test("asks with the guard; Apply quits only once the changes are written, Close at once", async () => {
    const bridge = createFakeBridge();
    installBridge(bridge);
    useUiStore.setState({ overlay: overlay(2) });
    render(<TitleBar />);
    await act(async () => {});
    for (const [applied, quits] of [
      [false, 0],
      [true, 1],
    ] as const) {
      actions.applyOverlayToFolder?.mockResolvedValueOnce(applied);
      act(() => bridge.emit(HOST_EVENTS.closeRequested, null));
      const dialog = openDialog() as HTMLElement;
      expect(dialog.textContent).toContain("discard 2 pending");
      await act(async () => {
        fireEvent.click(within(dialog).getByRole("button", { name: "Apply / Export Changes..." }));
      });
      expect(actions.quitApp).toHaveBeenCalledTimes(quits);
    }
    act(() => bridge.emit(HOST_EVENTS.closeRequested, null));
    fireEvent.click(within(openDialog() as HTMLElement).getByText("Close", { selector: "button.danger" }));
    expect(actions.quitApp).toHaveBeenCalledTimes(2);
    expect(actions.closeSource).not.toHaveBeenCalled();
  });
});

describe("opening another source over staged changes", () => {
  test("asks with the guard, and goes on or stays as the user answers", () => {
    useUiStore.setState({ overlay: overlay(3) });
    render(<TitleBar />);
    expect(openDialog()).toBeUndefined();

    act(() => useUiStore.setState({ pendingOpen: { kind: "imageDialog" } }));
    const dialog = openDialog() as HTMLElement;
    expect(dialog.textContent).toContain("discard 3 pending");
    // Opening leaves the drives running, so the guard must not say that it stops them.
    expect(dialog.textContent).toContain("running Virtual Drives keep running");
    fireEvent.click(within(dialog).getByRole("button", { name: "Open" }));
    expect(actions.confirmPendingOpen).toHaveBeenCalledTimes(1);

    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(actions.cancelPendingOpen).toHaveBeenCalled();
  });
});
