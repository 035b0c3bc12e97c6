import { afterEach, expect, it } from "vitest";
import { createUiStore } from "../../store/uiStore";
import { createDemoBackend } from ".";
import { installBridge } from "../fakeBridge";

afterEach(() => installBridge(null));

it("a page started again on the demo host takes up its source and staged changes", async () => {
  const host = createDemoBackend();
  installBridge(host);
  const first = createUiStore();
  await first.getState().openImageDialog();
  await first.getState().createFolder("Drafts");
  const again = createUiStore();
  await again.getState().resumeActiveSource();
  expect(again.getState().source).toEqual(first.getState().source);
  expect(again.getState().overlay?.changeCount).toBe(1);
});

it("the demo host answers the store from opening an image to unlocking a volume", async () => {
  installBridge(createDemoBackend());
  const store = createUiStore();
  const state = () => store.getState();
  await state().openImageDialog();
  expect(state().source?.container.volumes).toHaveLength(3);
  expect(state().entries.map((entry) => entry.name)).toContain("Users");

  await state().navigateTo("/Users/ada/Documents");
  expect(await state().createFolder("Drafts")).toBe(true);
  expect(state().entries[0]?.name).toBe("Drafts");
  expect(state().overlay?.changeCount).toBe(1);

  await state().selectVolume(2);
  expect(state().unlockModalVolumeIndex).toBe(2);
  expect(await state().unlockVolume(2, "demo")).toBe(true);
  expect(state().toasts.filter((toast) => toast.kind === "error")).toEqual([]);
});
