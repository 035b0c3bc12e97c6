import { ChartPie, Clock, FolderOpen, HardDrive, Network, ShieldCheck, type LucideIcon } from "lucide-react";
import type { TabId } from "../store/types";

export interface NavTab {
  id: TabId;
  icon: LucideIcon;
  labelKey: "nav.explorer" | "nav.mount" | "nav.snapshots" | "nav.disks" | "nav.space" | "nav.integrity";
}

export const navTabs: readonly NavTab[] = [
  { id: "explorer", icon: FolderOpen, labelKey: "nav.explorer" },
  { id: "mount", icon: Network, labelKey: "nav.mount" },
  { id: "snapshots", icon: Clock, labelKey: "nav.snapshots" },
  { id: "disks", icon: HardDrive, labelKey: "nav.disks" },
  { id: "space", icon: ChartPie, labelKey: "nav.space" },
  { id: "integrity", icon: ShieldCheck, labelKey: "nav.integrity" },
];
