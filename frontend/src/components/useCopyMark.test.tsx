import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { COPIED_MARK_MS, useCopyMark } from "./useCopyMark";

let writeText: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  writeText = vi.fn(async () => undefined);
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});

afterEach(() => {
  vi.useRealTimers();
});

test("a later copy takes the mark and keeps it for its own full time", async () => {
  const { result } = renderHook(() => useCopyMark());
  await act(() => result.current.copy("win", "net use Z:"));
  await act(async () => void vi.advanceTimersByTime(1000));
  await act(() => result.current.copy("lin", "gio mount"));
  expect(result.current.mark).toBe("lin");

  // The first copy's timer ends here and must not clear the second copy's mark.
  await act(async () => void vi.advanceTimersByTime(COPIED_MARK_MS - 1000));
  expect(result.current.mark).toBe("lin");
  await act(async () => void vi.advanceTimersByTime(1000));
  expect(result.current.mark).toBeNull();
  expect(writeText).toHaveBeenLastCalledWith("gio mount");
});

test("a failed clipboard write shows no mark", async () => {
  writeText.mockRejectedValueOnce(new Error("denied"));
  const { result } = renderHook(() => useCopyMark());
  await act(() => result.current.copy("tok", "secret"));
  expect(result.current.mark).toBeNull();
});
