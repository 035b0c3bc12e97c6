import { Lock, LockOpen } from "lucide-react";
import { useTranslation } from "react-i18next";
import { formatBytes } from "../i18n";
import { DriveIcon, type DriveKind } from "../icons";
import { useUiStore } from "../store";
import type { SourceSummary, VolumeInfo } from "../types/backend";
import { shortUuid, usagePercent } from "./containerUsage";
import { navTabs } from "./navTabs";

function driveKindOf(source: SourceSummary): DriveKind {
  if (source.sourceKind !== "mounted-apfs") return "image";
  return source.sourcePath.startsWith("/Volumes/") ? "external" : "internal";
}

function NavSection() {
  const { t } = useTranslation();
  const activeTab = useUiStore((s) => s.activeTab);
  const drives = useUiStore((s) => s.webdavDrives.length);
  const setActiveTab = useUiStore((s) => s.setActiveTab);
  return (
    <nav aria-label="Main sections">
      <div className="bw-section-label">{t("app.name")}</div>
      <div className="bw-nav-list">
        {navTabs.map(({ id, icon: Icon, labelKey }) => (
          <button
            key={id}
            type="button"
            className={id === activeTab ? "bw-nav-btn active" : "bw-nav-btn"}
            onClick={() => setActiveTab(id)}
          >
            <Icon size={15} />
            <span>{t(labelKey)}</span>
            {id === "mount" && drives > 0 && <span className="bw-pill success">{drives}</span>}
          </button>
        ))}
      </div>
    </nav>
  );
}

function ContainerCard({ source }: { source: SourceSummary }) {
  const { t, i18n } = useTranslation();
  const c = source.container;
  const lang = i18n.language;
  const xid = c.latestXid > 0 ? ` · XID #${c.latestXid}` : "";
  return (
    <div>
      <div className="bw-section-label">{t("sidebar.container")}</div>
      <div
        className="bw-card"
        style={{ padding: "10px 12px", display: "flex", flexDirection: "column", gap: 6 }}
      >
        <div className="bw-mono bw-ellipsis" title={c.uuid}>
          {shortUuid(c.uuid)}
        </div>
        <div className="bw-muted" style={{ fontSize: 11.5 }}>
          {formatBytes(c.totalBytes, lang)}
          {xid} · {c.blockSize}B
        </div>
        {c.freeBytes !== null && (
          <>
            <div className="bw-bar-track">
              <div className="bw-bar-fill" style={{ width: `${usagePercent(c.usedBytes, c.totalBytes)}%` }} />
            </div>
            <div className="bw-vol-meta">
              <span>
                {t("sidebar.usedSpace")}: {formatBytes(c.usedBytes ?? 0, lang)}
              </span>
              <span>
                {t("sidebar.freeSpace")}: {formatBytes(c.freeBytes, lang)}
              </span>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function VolumeCard({
  volume,
  source,
  active,
}: {
  volume: VolumeInfo;
  source: SourceSummary;
  active: boolean;
}) {
  const { t, i18n } = useTranslation();
  const selectVolume = useUiStore((s) => s.selectVolume);
  const counted = volume.numFiles > 0 || volume.numDirectories > 0;
  const fallback = source.sourceKind === "mounted-apfs" ? t("finder.modeNativeRw") : "APFS";
  return (
    <button
      type="button"
      className={active ? "bw-vol-card active" : "bw-vol-card"}
      onClick={() => void selectVolume(volume.index)}
    >
      <div className="bw-vol-row">
        <div className="bw-vol-title-group">
          <DriveIcon size={22} kind={driveKindOf(source)} />
          <span className="bw-vol-name">{volume.name}</span>
        </div>
        {volume.isEncrypted &&
          (volume.isUnlocked ? (
            <LockOpen size={13} color="var(--success)" aria-label={t("sidebar.unlocked")} role="img" />
          ) : (
            <Lock size={13} color="var(--warning)" aria-label={t("sidebar.locked")} role="img" />
          ))}
      </div>
      <div className="bw-vol-meta">
        <span>{volume.role}</span>
        <span>{formatBytes(volume.usedBytes, i18n.language)}</span>
      </div>
      <div className="bw-vol-meta">
        <span>{counted ? `${volume.numFiles} F · ${volume.numDirectories} D` : fallback}</span>
        <span>{volume.isCaseInsensitive ? "CI" : "CS"}</span>
      </div>
    </button>
  );
}

export function Sidebar() {
  const { t } = useTranslation();
  const source = useUiStore((s) => s.source);
  const activeVolumeIndex = useUiStore((s) => s.activeVolumeIndex);
  if (!source) return null;
  const volumes = source.container.volumes;
  return (
    <aside className="bw-sidebar">
      <NavSection />
      <ContainerCard source={source} />
      <div>
        <div className="bw-section-label">
          {t("sidebar.volumes")} ({volumes.length})
        </div>
        <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
          {volumes.map((volume) => (
            <VolumeCard
              key={volume.uuid || volume.index}
              volume={volume}
              source={source}
              active={volume.index === activeVolumeIndex}
            />
          ))}
        </div>
      </div>
    </aside>
  );
}
