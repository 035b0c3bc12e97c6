/** Share of the container in use, a whole per cent from 0 to 100. */
export function usagePercent(usedBytes: number | null, totalBytes: number): number {
  if (!(totalBytes > 0) || usedBytes === null) return 0;
  return Math.min(100, Math.round((usedBytes / totalBytes) * 100));
}

/** The first 18 characters of the UUID, always followed by an ellipsis. */
export function shortUuid(uuid: string): string {
  return `${uuid.slice(0, 18)}…`;
}
