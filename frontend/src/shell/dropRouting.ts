const IMAGE_LIKE = /\.(dmg|img|raw|dd|bin|sparsebundle|sparseimage)$/i;

export type DropAction =
  { kind: "open"; path: string } | { kind: "import"; paths: string[] } | { kind: "none" };

/** What a drop of host paths does, decided from the store as it stands at the moment of the drop. */
export function routeDrop(
  paths: readonly string[],
  sourceOpen: boolean,
  browsingSnapshot: boolean,
): DropAction {
  const first = paths[0];
  if (first === undefined) return { kind: "none" };
  if (!sourceOpen) return { kind: "open", path: first };
  if (paths.length === 1 && IMAGE_LIKE.test(first)) return { kind: "open", path: first };
  if (browsingSnapshot) return { kind: "none" };
  return { kind: "import", paths: [...paths] };
}
