import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import "../i18n";
import { ModalDialog } from "./ModalDialog";
import { installDialogPolyfill } from "./testing/dialogPolyfill";

// The first render loads the icon set and texts; on a loaded machine that alone can take seconds.
vi.setConfig({ testTimeout: 30_000 });

beforeAll(installDialogPolyfill);
afterEach(cleanup);

// The dialog box sits at 100..300 on both axes; anything else is outside.
function placeDialog(dialog: HTMLElement) {
  dialog.getBoundingClientRect = () => ({ left: 100, right: 300, top: 100, bottom: 300 }) as DOMRect;
}

function renderDialog(open: boolean, onClose = vi.fn(), footer?: string) {
  const view = render(
    <ModalDialog open={open} title="Title" onClose={onClose} footer={footer}>
      <input data-initial-focus="" aria-label="name" />
    </ModalDialog>,
  );
  const dialog = view.container.querySelector("dialog") as HTMLDialogElement;
  placeDialog(dialog);
  return { ...view, dialog, onClose };
}

const press = (el: Element, type: "pointerDown" | "pointerUp", x: number, y: number) =>
  fireEvent[type](el, { clientX: x, clientY: y });

describe("ModalDialog", () => {
  test("opens modal, focuses the marked control and has no footer box without a footer", () => {
    const { dialog } = renderDialog(true);
    expect(dialog.open).toBe(true);
    expect(document.activeElement).toBe(screen.getByLabelText("name"));
    expect(dialog.querySelector(".bw-dialog-footer")).toBeNull();
  });

  test.each([
    ["inside then outside", 150, 10, false],
    ["outside then inside", 10, 150, false],
    ["outside then outside", 10, 500, true],
  ])("a press %s closes: %s", (_, down, up, closes) => {
    const { dialog, onClose } = renderDialog(true);
    press(dialog, "pointerDown", down, down);
    press(dialog, "pointerUp", up, up);
    expect(dialog.open).toBe(!closes);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  test("the close button and the owner's flag each close once and report it", () => {
    const { dialog, onClose, rerender } = renderDialog(true, vi.fn(), "footer");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(dialog.open).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(1);

    rerender(
      <ModalDialog open={false} title="Title" onClose={onClose}>
        x
      </ModalDialog>,
    );
    rerender(
      <ModalDialog open title="Title" onClose={onClose}>
        x
      </ModalDialog>,
    );
    expect(dialog.open).toBe(true);
    rerender(
      <ModalDialog open={false} title="Title" onClose={onClose}>
        x
      </ModalDialog>,
    );
    expect(dialog.open).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(dialog.returnValue).toBe("");
  });
});
