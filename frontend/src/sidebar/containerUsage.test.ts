import { expect, test } from "vitest";
import { shortUuid, usagePercent } from "./containerUsage";

test.each([
  [50, 200, 25],
  [1, 3, 33],
  [300, 200, 100],
  [null, 200, 0],
  [10, 0, 0],
])("usage of %s of %s bytes is %s %%", (used, total, percent) => {
  expect(usagePercent(used, total)).toBe(percent);
});

test("the UUID is cut to 18 characters and always marked as cut", () => {
  expect(shortUuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0")).toBe("0F1E2D3C-4B5A-6978…");
  expect(shortUuid("short")).toBe("short…");
});
