import { useEffect, useState, type RefObject } from "react";

export interface Viewport {
  scrollTop: number;
  height: number;
  width: number;
}

/** Follows the scroll position and size of a scrolling element, for windowed rendering. */
export function useViewport(ref: RefObject<HTMLElement | null>): Viewport {
  const [viewport, setViewport] = useState<Viewport>({ scrollTop: 0, height: 800, width: 800 });
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    let frame = 0;
    const measure = () => {
      frame = 0;
      setViewport((old) =>
        old.scrollTop === el.scrollTop && old.height === el.clientHeight && old.width === el.clientWidth
          ? old
          : { scrollTop: el.scrollTop, height: el.clientHeight, width: el.clientWidth },
      );
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    measure();
    el.addEventListener("scroll", schedule, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(schedule);
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", schedule);
      observer?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [ref]);
  return viewport;
}

/** The slice of `count` equal rows that a viewport shows, with some rows of margin on each side. */
export function windowOf(count: number, rowHeight: number, offset: number, viewport: Viewport, overscan = 8) {
  const top = Math.max(0, viewport.scrollTop - offset);
  const start = Math.max(0, Math.floor(top / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((top + viewport.height) / rowHeight) + overscan);
  return { start, end: Math.max(start, end) };
}
