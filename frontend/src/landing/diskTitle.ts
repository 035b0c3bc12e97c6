import type { DiskInfo } from "../types/backend";

/** "Volume — model" when the disk's main volume has a name, else the model, else the identifier. */
export function diskTitle(disk: Pick<DiskInfo, "primaryVolumeName" | "model" | "identifier">): string {
  if (disk.primaryVolumeName) return `${disk.primaryVolumeName} — ${disk.model}`;
  return disk.model || disk.identifier;
}

export const isVirtualDisk = (disk: DiskInfo) => disk.isDiskImage || disk.isSynthesized;
