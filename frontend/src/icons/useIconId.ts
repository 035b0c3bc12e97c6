import { useId, type CSSProperties } from "react";

/** An identifier unique on the page, usable inside `url(#…)`: gradients of two icons never collide. */
export function useIconId(): string {
  return useId().replace(/[^A-Za-z0-9_-]/g, "");
}

export const ICON_SHADOW = "drop-shadow(0 4px 8px rgba(0,0,0,0.34))";

/** The style every folder, document and drive shares: fading, the shadow of larger sizes, no shrinking. */
export function pictureStyle(size: number, faded: boolean): CSSProperties {
  return {
    opacity: faded ? 0.56 : 1,
    filter: size >= 32 ? ICON_SHADOW : undefined,
    flexShrink: 0,
  };
}
