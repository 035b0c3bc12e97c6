import { CopyCheck, HardDrive, Layers, Package, RefreshCw, Unplug } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Card } from "../components/Card";
import { formatBytes } from "../i18n";
import { DriveIcon } from "../icons";
import { diskTitle, isVirtualDisk } from "../landing/diskTitle";
import { useUiStore } from "../store";
import type { CheckpointInfo, DiskInfo, SourceSummary } from "../types/backend";

const CHECKPOINTS_SHOWN = 16;

function PartitionMapCard({ source, nativeRw }: { source: SourceSummary; nativeRw: boolean }) {
  const { t, i18n } = useTranslation();
  const openSourcePath = useUiStore((s) => s.openSourcePath);
  const map = source.partitionMap;
  return (
    <Card
      icon={<Layers size={16} />}
      title={t("disks.partitionsTitle", { scheme: map.scheme.toUpperCase() })}
      aside={
        <span className="bw-mono bw-muted bw-ellipsis" title={source.sourcePath}>
          {source.sourcePath}
        </span>
      }
    >
      <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
        {map.partitions.map((partition) => (
          <div key={partition.index} className="bw-disk-card">
            <div className="bw-vol-row">
              <span style={{ display: "flex", gap: 8, alignItems: "center", minWidth: 0, flexWrap: "wrap" }}>
                <strong>
                  #{partition.index} {partition.name}
                </strong>
                <span className={partition.isApfs ? "bw-pill accent" : "bw-pill"}>{partition.typeLabel}</span>
              </span>
              <span style={{ display: "flex", gap: 8, alignItems: "center", flexShrink: 0 }}>
                <span className="bw-mono">{formatBytes(partition.sizeBytes, i18n.language)}</span>
                {!nativeRw && partition.isApfs && partition.index !== source.selectedPartitionIndex && (
                  <button
                    type="button"
                    className="bw-btn sm primary"
                    onClick={() => void openSourcePath(source.sourcePath, partition.index)}
                  >
                    {t("empty.openDevice")}
                  </button>
                )}
              </span>
            </div>
            <div className="bw-vol-meta bw-mono" style={{ flexWrap: "wrap" }}>
              <span>
                LBA {partition.startLba} → {partition.endLba} (offset {partition.offsetBytes})
              </span>
              <span style={{ overflowWrap: "anywhere" }}>{partition.typeGuid}</span>
            </div>
          </div>
        ))}
      </div>
    </Card>
  );
}

function ToolsCard({ source, nativeRw }: { source: SourceSummary; nativeRw: boolean }) {
  const { t } = useTranslation();
  const store = useUiStore.getState();
  const clone = () => {
    if (nativeRw) store.pushToast("info", t("disks.cloneMountedHint"));
    else void store.cloneSourceToImg(source.sourcePath, true);
  };
  return (
    <Card icon={<CopyCheck size={16} />} title={t("disks.toolsTitle")}>
      <div className="bw-disk-grid">
        <div className="bw-disk-card">
          <strong>{t("actions.cloneImage")}</strong>
          <p className="bw-muted" style={{ margin: 0 }}>
            {nativeRw ? t("disks.cloneMountedHint") : t("disks.cloneDesc")}
          </p>
          <div>
            <button type="button" className={nativeRw ? "bw-btn sm" : "bw-btn sm primary"} onClick={clone}>
              <HardDrive size={13} />
              {t("actions.cloneImage")}
            </button>
          </div>
        </div>
        <div className="bw-disk-card">
          <strong>{t("actions.portableKit")}</strong>
          <p className="bw-muted" style={{ margin: 0 }}>
            {t("disks.portableDesc")}
          </p>
          <div>
            <button
              type="button"
              className="bw-btn sm primary"
              onClick={() => void store.generatePortableKit()}
            >
              <Package size={13} />
              {t("actions.portableKit")}
            </button>
          </div>
        </div>
      </div>
    </Card>
  );
}

function CheckpointCard({ source }: { source: SourceSummary }) {
  const { t } = useTranslation();
  return (
    <Card
      title={
        <>
          {t("disks.checkpointsTitle")}
          <span className="bw-pill">{source.checkpoints.length}</span>
        </>
      }
    >
      <div style={{ display: "flex", flexWrap: "wrap", gap: 8 }}>
        {source.checkpoints.slice(0, CHECKPOINTS_SHOWN).map((checkpoint) => (
          <div key={`${checkpoint.xid}-${checkpoint.blockPaddr}`} className="bw-cmd-box">
            <span>
              XID #{checkpoint.xid} @ blk {checkpoint.blockPaddr}
            </span>
            <CheckpointMarker checkpoint={checkpoint} />
            <span className={checkpoint.checksumValid ? "bw-pill success" : "bw-pill danger"}>
              {checkpoint.checksumValid ? t("disks.valid") : t("disks.invalid")}
            </span>
          </div>
        ))}
      </div>
    </Card>
  );
}

/** "Latest" only when the newest checkpoint is the one shown; an older one shown is said to be older. */
function CheckpointMarker({ checkpoint }: { checkpoint: CheckpointInfo }) {
  const { t } = useTranslation();
  if (checkpoint.isInUse && checkpoint.isNewest)
    return <span className="bw-pill accent">{t("disks.latest")}</span>;
  if (checkpoint.isInUse) return <span className="bw-pill warning">{t("disks.shownOlder")}</span>;
  if (checkpoint.isNewest) return <span className="bw-pill danger">{t("disks.newestUnread")}</span>;
  return null;
}

function PhysicalDiskCard({ disk }: { disk: DiskInfo }) {
  const { t, i18n } = useTranslation();
  const openSourcePath = useUiStore((s) => s.openSourcePath);
  const ejectDisk = useUiStore((s) => s.ejectDisk);
  const title = diskTitle(disk);
  const where = disk.primaryMountPoint ?? disk.devicePath;
  return (
    <div className="bw-disk-card">
      <div className="bw-disk-card-head">
        <DriveIcon size={40} kind={disk.isInternal ? "internal" : "external"} />
        <div className="bw-disk-card-info">
          <div className="bw-vol-row">
            <strong className="bw-ellipsis" title={title}>
              {title}
            </strong>
            <span className={disk.hasApfs ? "bw-pill accent" : "bw-pill"}>
              {disk.isInternal ? t("empty.internalBadge") : t("empty.externalBadge")}
            </span>
          </div>
          <div className="bw-vol-meta">
            <span className="bw-mono bw-ellipsis" title={where}>
              {where}
            </span>
            <span style={{ flexShrink: 0 }}>{formatBytes(disk.sizeBytes, i18n.language)}</span>
          </div>
        </div>
      </div>
      <div style={{ display: "flex", gap: 6 }}>
        {disk.hasApfs && (
          <button
            type="button"
            className="bw-btn sm primary"
            onClick={() => void openSourcePath(disk.devicePath)}
          >
            {t("empty.openDevice")}
          </button>
        )}
        {!disk.isInternal && (
          <button type="button" className="bw-btn sm danger" onClick={() => void ejectDisk(disk.devicePath)}>
            <Unplug size={12} />
            {t("actions.eject")}
          </button>
        )}
      </div>
    </div>
  );
}

function ConnectedDisksCard() {
  const { t } = useTranslation();
  const report = useUiStore((s) => s.disksReport);
  const refreshDisks = useUiStore((s) => s.refreshDisks);
  const disks = (report?.disks ?? []).filter((disk) => !isVirtualDisk(disk));
  return (
    <Card
      icon={<HardDrive size={16} />}
      title={t("empty.connectedDisks")}
      aside={
        <button type="button" className="bw-btn sm" onClick={() => void refreshDisks()}>
          <RefreshCw size={13} />
          {t("actions.refreshDisks")}
        </button>
      }
    >
      <div className="bw-disk-grid">
        {disks.map((disk) => (
          <PhysicalDiskCard key={disk.identifier} disk={disk} />
        ))}
      </div>
    </Card>
  );
}

export function DisksPanel() {
  const source = useUiStore((s) => s.source);
  if (!source) return null;
  const nativeRw = source.sourceKind === "mounted-apfs";
  return (
    <div className="bw-scroll-panel">
      <PartitionMapCard source={source} nativeRw={nativeRw} />
      <ToolsCard source={source} nativeRw={nativeRw} />
      {!nativeRw && <CheckpointCard source={source} />}
      <ConnectedDisksCard />
    </div>
  );
}
