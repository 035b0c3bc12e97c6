import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { installDialogPolyfill } from "../components/testing/dialogPolyfill";
import { i18n } from "../i18n";
import { useUiStore } from "../store";
import { entry, source, volume } from "../store/testBackend";
import { navTabs } from "../sidebar/navTabs";
import { AppShell } from "./AppShell";

vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  installDialogPolyfill();
  await i18n.changeLanguage("en");
});

afterEach(() => {
  cleanup();
  useUiStore.setState(useUiStore.getInitialState(), true);
});

const status = () => document.querySelector(".bw-statusbar span")?.textContent;

test("the status line follows the busy text, the open source and its item count", () => {
  render(<AppShell />);
  expect(status()).toBe("Cross-Platform APFS Reader, Encrypted Volume Unlocker & Zero-Driver Virtual Drive");
  expect(document.querySelector(".bw-body")?.classList.contains("landing")).toBe(true);

  act(() => useUiStore.setState({ source: source("/img.dmg", [volume(0, "Data")]), entries: [entry("/a")] }));
  expect(status()).toBe("/img.dmg · 1 items");
  expect(document.querySelector(".bw-body")?.classList.contains("landing")).toBe(false);

  act(() => useUiStore.setState({ busyMessage: "/other.dmg" }));
  expect(status()).toBe("Working: /other.dmg");
  expect(screen.getByRole("progressbar", { name: "Loading" })).toBeTruthy();
});

test("mod+O opens the image picker also from a text field, mod+, the settings", () => {
  const openImageDialog = vi.fn(async () => undefined);
  useUiStore.setState({ openImageDialog });
  render(
    <>
      <input aria-label="typing" />
      <AppShell />
    </>,
  );
  fireEvent.keyDown(screen.getByLabelText("typing"), { key: "O", ctrlKey: true, shiftKey: true });
  expect(openImageDialog).toHaveBeenCalledTimes(1);
  fireEvent.keyDown(window, { key: ",", metaKey: true });
  expect(useUiStore.getState().settingsOpen).toBe(true);
});

test("what opening found wrong stands above every tab, naming the file, for as long as the source is open", async () => {
  const warned = source("/images/cut.img", [volume(0, "Data")]);
  warned.warnings = ["The source is cut short", "Showing transaction 2"];
  useUiStore.setState({ source: warned });
  render(<AppShell />);
  for (const { id } of navTabs) {
    act(() => useUiStore.setState({ activeTab: id }));
    expect(screen.getByRole("alert").textContent, id).toBe(
      "cut.img is not shown as it was last written:The source is cut shortShowing transaction 2",
    );
  }
  expect(screen.getByRole("alert").getAttribute("title")).toBe("/images/cut.img");
  await act(() => i18n.changeLanguage("tr"));
  expect(screen.getByRole("alert").textContent).toContain("cut.img en son yazıldığı hâliyle gösterilmiyor:");
  await act(() => i18n.changeLanguage("en"));

  act(() => useUiStore.setState({ source: source("/whole.img", [volume(0, "Data")]) }));
  expect(screen.queryByRole("alert")).toBeNull();
});
