import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, test, vi } from "vitest";
import { installDialogPolyfill } from "../components/testing/dialogPolyfill";
import { i18n } from "../i18n";
import { useUiStore } from "../store";
import { source, volume } from "../store/testBackend";
import { UnlockDialog } from "./UnlockDialog";

vi.setConfig({ testTimeout: 30_000 });

beforeAll(async () => {
  installDialogPolyfill();
  await i18n.changeLanguage("en");
});

afterEach(() => {
  cleanup();
  useUiStore.setState(useUiStore.getInitialState(), true);
});

test("a refused passphrase stays for another try; cancelling forgets it", async () => {
  const unlockVolume = vi.fn(async () => false);
  useUiStore.setState({
    source: source("/img.dmg", [volume(0, "Data"), volume(1, "Vault", { isEncrypted: true })]),
    unlockModalVolumeIndex: 1,
    unlockVolume,
  });
  render(<UnlockDialog />);
  expect(screen.getByText(/Enter the APFS passphrase for 'Vault'/)).toBeTruthy();
  const field = screen.getByPlaceholderText("Enter APFS volume passphrase") as HTMLInputElement;
  const submit = screen.getByRole("button", { name: "Unlock Volume", hidden: true }) as HTMLButtonElement;
  expect(submit.disabled).toBe(true);

  fireEvent.change(field, { target: { value: "wrong" } });
  await act(async () => void fireEvent.submit(field.form as HTMLFormElement));
  expect(unlockVolume).toHaveBeenCalledWith(1, "wrong");
  expect(field.value).toBe("wrong");
  expect(submit.disabled).toBe(false);

  fireEvent.click(screen.getByRole("button", { name: "Cancel", hidden: true }));
  expect(useUiStore.getState().unlockModalVolumeIndex).toBeNull();
  act(() => useUiStore.getState().openUnlockModal(1));
  expect(field.value).toBe("");
});

test("a volume the container lacks is named by its index", () => {
  useUiStore.setState({ source: source("/img.dmg", [volume(0, "Data")]), unlockModalVolumeIndex: 4 });
  render(<UnlockDialog />);
  expect(screen.getByText(/passphrase for 'Volume #4'/)).toBeTruthy();
});
