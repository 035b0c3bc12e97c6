import {
  ChevronDown,
  ChevronRight,
  Clock,
  FolderArchive,
  HardDrive,
  LoaderCircle,
  RefreshCw,
  ShieldCheck,
  Trash,
  Usb,
} from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { BrandLogo, DriveIcon } from "../icons";
import { useUiStore } from "../store";
import { DiskCard } from "./DiskCard";
import { isVirtualDisk } from "./diskTitle";

function Hero() {
  const { t } = useTranslation();
  const openImageDialog = useUiStore((s) => s.openImageDialog);
  const openBundleDialog = useUiStore((s) => s.openBundleDialog);
  return (
    <section className="bw-dropzone">
      <div className="bw-hero-emblem" aria-hidden="true">
        <BrandLogo size={38} />
      </div>
      <span className="bw-pill accent">
        <ShieldCheck size={14} />
        Linux · Windows · macOS · Native C++20 APFS
      </span>
      <h1>{t("empty.title")}</h1>
      <p className="bw-muted" style={{ maxWidth: 680, margin: 0 }}>
        {t("empty.subtitle")}
      </p>
      <div className="bw-hero-actions">
        <button type="button" className="bw-btn primary" onClick={() => void openImageDialog()}>
          <HardDrive size={15} />
          {t("actions.openImage")}
        </button>
        <button type="button" className="bw-btn" onClick={() => void openBundleDialog()}>
          <FolderArchive size={15} />
          {t("actions.openBundle")}
        </button>
      </div>
      <span className="bw-muted" style={{ fontSize: 12 }}>
        {t("empty.dropHint")}
      </span>
    </section>
  );
}

function RecentSources() {
  const { t } = useTranslation();
  const recent = useUiStore((s) => s.recentSources);
  const clearRecentSources = useUiStore((s) => s.clearRecentSources);
  const openSourcePath = useUiStore((s) => s.openSourcePath);
  if (recent.length === 0) return null;
  return (
    <section className="bw-card">
      <div className="bw-card-header">
        <h2 className="bw-card-title">
          <Clock size={16} />
          {t("empty.recentSources")}
          <span className="bw-pill">{recent.length}</span>
        </h2>
        <button type="button" className="bw-btn sm" onClick={clearRecentSources}>
          <Trash size={12} />
          {t("actions.clearSearch")}
        </button>
      </div>
      <div className="bw-disk-grid">
        {recent.map((item) => (
          <div key={item.path} className="bw-disk-card">
            <div className="bw-disk-card-head">
              <DriveIcon size={36} kind={item.sourceKind === "mounted-apfs" ? "external" : "image"} />
              <div className="bw-disk-card-info">
                <div className="bw-vol-row">
                  <strong className="bw-ellipsis" title={item.label}>
                    {item.label}
                  </strong>
                  <span className="bw-pill accent">{item.sourceKind}</span>
                </div>
                <span className="bw-mono bw-muted bw-ellipsis" title={item.path}>
                  {item.path}
                </span>
              </div>
            </div>
            <div>
              <button
                type="button"
                className="bw-btn sm primary"
                onClick={() => void openSourcePath(item.path)}
              >
                {t("finder.open")}
              </button>
            </div>
          </div>
        ))}
      </div>
    </section>
  );
}

function ScanningView() {
  const { t } = useTranslation();
  return (
    <div aria-busy="true" aria-live="polite">
      <div className="bw-disk-grid">
        {[0, 1, 2].map((n) => (
          <div key={n} className="bw-skeleton-card">
            <div className="bw-skeleton-line" style={{ width: "68%", height: 15 }} />
            <div className="bw-skeleton-line" style={{ width: "90%" }} />
            <div className="bw-skeleton-line" style={{ width: "42%", height: 24, marginTop: 4 }} />
          </div>
        ))}
      </div>
      <div className="bw-muted" style={{ marginTop: 10, display: "flex", alignItems: "center", gap: 8 }}>
        <LoaderCircle size={13} className="bw-spin" />
        {t("empty.scanningHint")}
      </div>
    </div>
  );
}

function ConnectedDisks() {
  const { t } = useTranslation();
  const report = useUiStore((s) => s.disksReport);
  const loading = useUiStore((s) => s.disksLoading);
  const refreshDisks = useUiStore((s) => s.refreshDisks);
  const [unfolded, setUnfolded] = useState(false);
  const disks = report?.disks ?? [];
  const physical = disks.filter((disk) => !isVirtualDisk(disk));
  const virtual = disks.filter(isVirtualDisk);
  const scanning = report === null || (loading && physical.length === 0);

  let body;
  if (scanning) body = <ScanningView />;
  else if (physical.length === 0) body = <p className="bw-muted">{t("empty.noDisks")}</p>;
  else
    body = (
      <div className="bw-disk-grid">
        {physical.map((disk) => (
          <DiskCard key={disk.identifier} disk={disk} />
        ))}
      </div>
    );

  return (
    <section className="bw-card">
      <div className="bw-card-header">
        <h2 className="bw-card-title">
          <Usb size={16} />
          {t("empty.connectedDisks")}
          {scanning ? (
            <span className="bw-pill accent">
              <LoaderCircle size={12} className="bw-spin" />
              {t("empty.scanningDisks")}
            </span>
          ) : (
            <span className="bw-pill">{physical.length}</span>
          )}
        </h2>
        <button
          type="button"
          className="bw-btn sm"
          disabled={loading}
          onClick={() => void refreshDisks(true)}
        >
          <RefreshCw size={13} className={loading ? "bw-spin" : undefined} />
          {loading ? t("empty.scanningDisks") : t("actions.refreshDisks")}
        </button>
      </div>
      {report?.elevatedHint && (
        <p className="bw-muted" style={{ marginTop: 0, marginBottom: 12 }}>
          {report.elevatedHint}
        </p>
      )}
      {body}
      {virtual.length > 0 && (
        <div style={{ marginTop: 14 }}>
          <button type="button" className="bw-btn sm" onClick={() => setUnfolded((open) => !open)}>
            {unfolded ? <ChevronDown size={13} /> : <ChevronRight size={13} />}
            {t("empty.virtualDisks", { count: virtual.length })}
          </button>
          {unfolded && (
            <div className="bw-disk-grid" style={{ marginTop: 10 }}>
              {virtual.map((disk) => (
                <DiskCard key={disk.identifier} disk={disk} />
              ))}
            </div>
          )}
        </div>
      )}
    </section>
  );
}

export function LandingScreen() {
  return (
    <div className="bw-scroll-panel">
      <div className="bw-hero">
        <Hero />
        <RecentSources />
        <ConnectedDisks />
      </div>
    </div>
  );
}
