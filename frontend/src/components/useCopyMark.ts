import { useCallback, useEffect, useRef, useState } from "react";

export const COPIED_MARK_MS = 1800;

/**
 * Copies text to the system clipboard and remembers which button did it for a while. A later copy
 * keeps its own mark for its full time; a failed write changes nothing.
 */
export function useCopyMark() {
  const [mark, setMark] = useState<string | null>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const copy = useCallback(async (key: string, text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    setMark(key);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setMark((current) => (current === key ? null : current));
    }, COPIED_MARK_MS);
    timers.current.add(timer);
  }, []);

  return { mark, copy };
}
