import type { ReactNode } from "react";

const SHADOW = "drop-shadow(0 4px 8px rgba(0,0,0,0.34))";

/** The frame that every folder, document and drive picture shares: a 64-unit square, fading, the shadow of larger
 *  sizes, and no shrinking in a row. */
export function Picture({ size, faded, children }: { size: number; faded: boolean; children: ReactNode }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 64 64"
      fill="none"
      aria-hidden="true"
      focusable="false"
      style={{ opacity: faded ? 0.56 : 1, filter: size >= 32 ? SHADOW : undefined, flexShrink: 0 }}
    >
      {children}
    </svg>
  );
}
