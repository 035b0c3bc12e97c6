import type { FilePreview } from "../types/backend";
import { wholeTextPreview } from "../store";

export type InspectorTab = "content" | "hex" | "meta";

/** A text area hands back LF line ends, so the buffer and its comparison both use them. */
export const toLf = (text: string) => text.replace(/\r\n/g, "\n");

/**
 * The editor may open only on the whole file: a preview that holds just the file's beginning
 * would, once saved, cut the file short. An empty file is editable whatever its kind.
 */
export function canEdit(
  preview: FilePreview | null,
  path: string | null,
  kind: string | null,
  live: boolean,
) {
  if (!live || kind !== "file" || preview === null || path === null) return false;
  return preview.totalSize === 0 || wholeTextPreview(preview, path) !== null;
}
