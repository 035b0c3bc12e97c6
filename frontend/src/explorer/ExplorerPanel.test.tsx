import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { installDialogPolyfill } from "../components/testing/dialogPolyfill";
import { i18n } from "../i18n";
import { useUiStore } from "../store";
import { entry, overlay, source, volume } from "../store/testBackend";
import { ExplorerPanel } from "./ExplorerPanel";

// The first render loads the icon set and texts; on a loaded machine that alone can take seconds.
vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  installDialogPolyfill();
  await i18n.changeLanguage("en");
});

const docs = entry("/Docs", "directory");
const notes = entry("/notes.txt");
const hidden = entry("/.secret");
const spy = () => vi.fn(async () => true);

let actions: Record<string, ReturnType<typeof vi.fn>>;

beforeEach(() => {
  actions = {
    navigateTo: spy(),
    selectFileEntry: spy(),
    selectAllPaths: vi.fn(),
    setClipboard: vi.fn(),
    requestAutoEdit: vi.fn(),
    createNewTextFile: spy(),
    deleteMultipleItems: spy(),
    discardOverlay: spy(),
    applyOverlayToFolder: spy(),
  };
  useUiStore.setState({
    ...useUiStore.getInitialState(),
    source: source("/img.dmg", [volume(0, "Data")]),
    entries: [notes, docs, hidden],
    ...actions,
  });
});

afterEach(() => {
  cleanup();
  useUiStore.setState(useUiStore.getInitialState(), true);
});

const key = (init: KeyboardEventInit) => act(() => void fireEvent.keyDown(window, init));

describe("explorer keys", () => {
  test("stand aside while a modal dialog is open, so Enter on its Cancel only cancels", async () => {
    useUiStore.setState({ selectedEntry: docs });
    render(<ExplorerPanel />);
    fireEvent.click(screen.getByRole("button", { name: "New Folder" }));
    const dialog = screen.getAllByRole("dialog", { hidden: true }).find((d) => (d as HTMLDialogElement).open);
    expect(dialog).toBeDefined();

    key({ key: "Enter" });
    key({ key: "a", ctrlKey: true });
    expect(actions.navigateTo).not.toHaveBeenCalled();
    expect(actions.selectAllPaths).not.toHaveBeenCalled();

    fireEvent.click(within(dialog as HTMLElement).getByRole("button", { name: "Cancel" }));
    key({ key: "Enter" });
    expect(actions.navigateTo).toHaveBeenCalledWith("/Docs");
  });

  test("act on the visible list: select all leaves hidden entries out, arrows start at the first", () => {
    render(<ExplorerPanel />);
    key({ key: "a", metaKey: true });
    expect(actions.selectAllPaths).toHaveBeenCalledWith(["/Docs", "/notes.txt"]);
    key({ key: "ArrowDown" });
    expect(actions.selectFileEntry).toHaveBeenLastCalledWith(docs);
  });

  test("Delete names the one selected entry; changing keys do nothing in a snapshot", () => {
    useUiStore.setState({ selectedEntry: notes, selectedPaths: ["/notes.txt"] });
    const view = render(<ExplorerPanel />);
    key({ key: "Delete" });
    expect(
      screen.getByText(
        "Remove 'notes.txt' from the Safe Overlay workspace? (Raw APFS blocks remain untouched.)",
      ),
    ).toBeTruthy();
    view.unmount();

    useUiStore.setState({ activeSnapshot: "snap" });
    render(<ExplorerPanel />);
    key({ key: "c", ctrlKey: true });
    key({ key: "F2" });
    expect(actions.setClipboard).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "New Folder" })).toBeNull();
  });
});

describe("the staging banner", () => {
  const openDialog = () =>
    screen.getAllByRole("dialog", { hidden: true }).find((d) => (d as HTMLDialogElement).open) as
      HTMLElement | undefined;

  test("Discard asks first, with the count, and offers Apply", () => {
    useUiStore.setState({ overlay: overlay(4) });
    render(<ExplorerPanel />);
    const discard = () => fireEvent.click(screen.getByRole("button", { name: "Discard" }));

    discard();
    const dialog = openDialog() as HTMLElement;
    expect(dialog.textContent).toContain("Discarding drops 4 pending Safe Overlay change(s)");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(openDialog()).toBeUndefined();

    discard();
    fireEvent.click(
      within(openDialog() as HTMLElement).getByRole("button", { name: "Apply / Export Changes..." }),
    );
    expect(actions.applyOverlayToFolder).toHaveBeenCalledTimes(1);
    expect(actions.discardOverlay).not.toHaveBeenCalled();

    discard();
    fireEvent.click(within(openDialog() as HTMLElement).getByRole("button", { name: "Discard" }));
    expect(actions.discardOverlay).toHaveBeenCalledTimes(1);
    expect(openDialog()).toBeUndefined();
  });
});

describe("file dialogs", () => {
  const newFileDialog = () => {
    fireEvent.click(screen.getByRole("button", { name: "New File" }));
    return screen.getByRole("textbox", { name: "New File" }) as HTMLInputElement;
  };

  test("a blank name submits nothing; a name is sent trimmed and a refusal keeps the dialog open", async () => {
    render(<ExplorerPanel />);
    const field = newFileDialog();
    expect(field.value).toBe("not.txt");
    const create = screen
      .getAllByRole("button", { name: "Create", hidden: true })
      .find((b) => b.getAttribute("form") === "bw-mkfile-form");

    fireEvent.change(field, { target: { value: "   " } });
    expect((create as HTMLButtonElement).disabled).toBe(true);

    // The store refuses a name already in the folder (it would empty that file) and answers false.
    actions.createNewTextFile?.mockResolvedValueOnce(false);
    fireEvent.change(field, { target: { value: "  notes.txt " } });
    await act(async () => void fireEvent.submit(field.form as HTMLFormElement));
    expect(actions.createNewTextFile).toHaveBeenCalledWith("notes.txt", "");
    expect((field.closest("dialog") as HTMLDialogElement).open).toBe(true);

    fireEvent.change(field, { target: { value: "fresh.txt" } });
    await act(async () => void fireEvent.submit(field.form as HTMLFormElement));
    expect((field.closest("dialog") as HTMLDialogElement).open).toBe(false);
  });
});

describe("context menu", () => {
  test("in a snapshot an entry offers only Open and Export, and the menu is pulled in from the edges", () => {
    useUiStore.setState({ activeSnapshot: "snap", viewMode: "list" });
    window.innerWidth = 800;
    window.innerHeight = 600;
    render(<ExplorerPanel />);
    fireEvent.contextMenu(screen.getByText("Docs"), { clientX: 790, clientY: 590 });
    const menu = screen.getByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((item) => item.textContent),
    ).toEqual(["Open", "Export"]);
    expect(menu.style.left).toBe("580px");
    expect(menu.style.top).toBe("290px");
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("a folder of a hundred thousand entries", () => {
  test("renders a bounded window of rows, however far the page grows", () => {
    const many = Array.from({ length: 100_000 }, (_, i) => entry(`/Big/item-${i}.bin`));
    useUiStore.setState({ entries: many, viewMode: "list", currentPath: "/Big" });
    const view = render(<ExplorerPanel />);
    const rows = () => view.container.querySelectorAll("tr.bw-row").length;
    expect(rows()).toBeLessThan(100);

    fireEvent.click(screen.getByRole("button", { name: "Show more (250 / 100000)" }));
    expect(screen.getByRole("button", { name: "Show more (750 / 100000)" })).toBeTruthy();
    expect(rows()).toBeLessThan(100);

    key({ key: "a", ctrlKey: true });
    expect(actions.selectAllPaths?.mock.calls[0]?.[0]).toHaveLength(100_000);
  });
});
