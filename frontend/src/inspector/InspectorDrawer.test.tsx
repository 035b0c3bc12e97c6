import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { i18n } from "../i18n";
import { useUiStore } from "../store";
import { entry, source, volume } from "../store/testBackend";
import type { FilePreview } from "../types/backend";
import { InspectorDrawer } from "./InspectorDrawer";

// The first render loads the icon set and texts; on a loaded machine that alone can take seconds.
vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  await i18n.changeLanguage("en");
});

const file = entry("/notes.txt");

function preview(text: string | null, extra: Partial<FilePreview> = {}): FilePreview {
  const size = text?.length ?? 0;
  return {
    path: file.path,
    totalSize: size,
    previewBytes: size,
    kind: "text",
    mime: "text/plain",
    text,
    dataUrl: null,
    hexLines: [],
    warnings: [],
    ...extra,
  };
}

let saveTextContent: ReturnType<typeof vi.fn<(path: string, content: string) => Promise<boolean>>>;

beforeEach(() => {
  saveTextContent = vi.fn(async (_path: string, _content: string) => false);
  useUiStore.setState({
    ...useUiStore.getInitialState(),
    source: source("/img.dmg", [volume(0, "Data")]),
    selectedEntry: file,
    saveTextContent,
  });
});

afterEach(() => {
  cleanup();
  useUiStore.setState(useUiStore.getInitialState(), true);
});

const editButton = () => screen.queryByRole("button", { name: "Edit" });

describe("inspector warnings", () => {
  test("shows what stat and preview could not vouch for, each once", () => {
    useUiStore.setState({
      selectedStat: {
        entry: file,
        nlinkOrChildren: 1,
        bsdFlags: 0,
        internalFlags: 0,
        xattrs: [],
        extents: [],
        warnings: ["a"],
      },
      preview: preview(null, { kind: "binary", warnings: ["b", "a"] }),
    });
    render(<InspectorDrawer />);
    expect(screen.getByRole("alert").textContent).toBe("ab");
  });

  test("shows nothing when there is nothing to say", () => {
    useUiStore.setState({ preview: preview("hello") });
    render(<InspectorDrawer />);
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("inspector editor", () => {
  test.each([
    ["the whole text", preview("hello"), true],
    ["only the beginning of a longer file", preview("hel", { totalSize: 900_000 }), false],
    ["an empty file of any kind", preview(null, { kind: "binary" }), true],
    ["a binary file", preview(null, { kind: "binary", totalSize: 10, previewBytes: 10 }), false],
  ])("is offered for %s: %s", (_, loaded, offered) => {
    useUiStore.setState({ preview: loaded });
    render(<InspectorDrawer />);
    expect(editButton() !== null).toBe(offered);
  });

  test("is not offered while a snapshot is browsed", () => {
    useUiStore.setState({ preview: preview("hello"), activeSnapshot: "snap" });
    render(<InspectorDrawer />);
    expect(editButton()).toBeNull();
  });

  test("edits CRLF text without calling it unsaved, and stays open when the save fails", async () => {
    useUiStore.setState({ preview: preview("one\r\ntwo\r\n") });
    render(<InspectorDrawer />);
    fireEvent.click(editButton() as HTMLElement);
    const area = screen.getByRole("textbox", { name: "Edit" }) as HTMLTextAreaElement;
    expect(area.value).toBe("one\ntwo\n");
    expect(screen.queryByText("Unsaved")).toBeNull();

    fireEvent.change(area, { target: { value: "one\ntwo\nthree\n" } });
    expect(screen.getByText("Unsaved")).toBeTruthy();
    await act(async () => void fireEvent.keyDown(area, { key: "S", ctrlKey: true }));
    expect(saveTextContent).toHaveBeenCalledWith("/notes.txt", "one\ntwo\nthree\n");
    expect(screen.getByRole("textbox", { name: "Edit" })).toBeTruthy();
  });

  test("opens by itself once the requested file's preview has loaded, and clears the request", () => {
    useUiStore.setState({ autoEditPath: file.path, previewLoading: true });
    render(<InspectorDrawer />);
    expect(screen.queryByRole("textbox", { name: "Edit" })).toBeNull();

    act(() => useUiStore.setState({ previewLoading: false, preview: preview("draft") }));
    expect((screen.getByRole("textbox", { name: "Edit" }) as HTMLTextAreaElement).value).toBe("draft");
    expect(useUiStore.getState().autoEditPath).toBeNull();

    // A new selection closes the editor.
    act(() => useUiStore.setState({ selectedEntry: entry("/other.txt"), preview: null }));
    expect(screen.queryByRole("textbox", { name: "Edit" })).toBeNull();
  });
});
