import { useId } from "react";

/** An identifier unique on the page, usable inside `url(#…)`: gradients of two icons never collide. */
export function useIconId(): string {
  return useId().replace(/[^A-Za-z0-9_-]/g, "");
}
