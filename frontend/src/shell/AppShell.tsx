import { useEffect, useRef } from "react";
import { UnlockDialog } from "../dialogs/UnlockDialog";
import { SettingsDialog } from "../dialogs/SettingsDialog";
import { DisksPanel } from "../disks/DisksPanel";
import { MountHubPanel } from "../drives/MountHubPanel";
import { ExplorerPanel } from "../explorer/ExplorerPanel";
import { IntegrityPanel } from "../integrity/IntegrityPanel";
import { LandingScreen } from "../landing/LandingScreen";
import { Sidebar } from "../sidebar/Sidebar";
import { SnapshotsPanel } from "../snapshots/SnapshotsPanel";
import { StorageMapPanel } from "../storage/StorageMapPanel";
import { useUiStore } from "../store";
import type { TabId } from "../store/types";
import { DropOverlay } from "./DropOverlay";
import { ReplaceDialog } from "./ReplaceDialog";
import { SourceWarningsBanner } from "./SourceWarningsBanner";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";
import { ToastStack } from "./ToastStack";
import { TopProgressBar } from "./TopProgressBar";
import { useGlobalShortcuts } from "./useGlobalShortcuts";
import { useHostDrops } from "./useHostDrops";

const PANELS: Record<TabId, () => React.ReactNode> = {
  explorer: ExplorerPanel,
  mount: MountHubPanel,
  snapshots: SnapshotsPanel,
  disks: DisksPanel,
  space: StorageMapPanel,
  integrity: IntegrityPanel,
};

function MainArea() {
  const sourceOpen = useUiStore((s) => s.source !== null);
  const activeTab = useUiStore((s) => s.activeTab);
  if (!sourceOpen) return <LandingScreen />;
  const Panel = PANELS[activeTab] as (() => React.ReactNode) | undefined;
  return (
    <>
      <SourceWarningsBanner />
      {Panel ? <Panel /> : null}
    </>
  );
}

export function AppShell() {
  const started = useRef(false);
  const sourceOpen = useUiStore((s) => s.source !== null);

  useEffect(() => {
    // Strict mode runs effects twice; the store starts once.
    if (started.current) return;
    started.current = true;
    void useUiStore.getState().init();
  }, []);
  useHostDrops();
  useGlobalShortcuts();

  return (
    <div className="bw-shell">
      <TitleBar />
      <TopProgressBar />
      <div className={sourceOpen ? "bw-body" : "bw-body landing"}>
        <Sidebar />
        <main className="bw-main">
          <MainArea />
        </main>
      </div>
      <StatusBar />
      <UnlockDialog />
      <SettingsDialog />
      <ReplaceDialog />
      <DropOverlay />
      <ToastStack />
    </div>
  );
}
