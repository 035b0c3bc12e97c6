import { Package } from "lucide-react";
import { useTranslation } from "react-i18next";
import { formatBytes } from "../i18n";
import { DriveIcon } from "../icons";
import { useUiStore } from "../store";
import type { DiskInfo } from "../types/backend";
import { diskTitle } from "./diskTitle";

export function DiskCard({ disk }: { disk: DiskInfo }) {
  const { t, i18n } = useTranslation();
  const openSourcePath = useUiStore((s) => s.openSourcePath);
  const generatePortableKit = useUiStore((s) => s.generatePortableKit);
  const kind = disk.isDiskImage ? "image" : disk.isInternal ? "internal" : "external";
  const title = diskTitle(disk);
  const where = disk.primaryMountPoint ?? disk.devicePath;
  return (
    <div className="bw-disk-card">
      <div className="bw-disk-card-head">
        <DriveIcon size={44} kind={kind} />
        <div className="bw-disk-card-info">
          <div className="bw-vol-row">
            <strong className="bw-ellipsis" title={title}>
              {title}
            </strong>
            <span style={{ display: "flex", gap: 5, flexShrink: 0 }}>
              {disk.hasApfs && <span className="bw-pill accent">{t("empty.apfsBadge")}</span>}
              <span className="bw-pill">
                {disk.isInternal ? t("empty.internalBadge") : t("empty.externalBadge")}
              </span>
            </span>
          </div>
          <div className="bw-vol-meta">
            <span className="bw-mono bw-ellipsis" title={where}>
              {where}
            </span>
            <span style={{ flexShrink: 0 }}>
              {disk.transport} · {formatBytes(disk.sizeBytes, i18n.language)}
            </span>
          </div>
        </div>
      </div>
      <div style={{ display: "flex", flexWrap: "wrap", gap: 6, marginTop: 2 }}>
        {disk.hasApfs ? (
          <button
            type="button"
            className="bw-btn sm primary"
            onClick={() => void openSourcePath(disk.devicePath)}
          >
            {t("empty.openDevice")}
          </button>
        ) : (
          <button type="button" className="bw-btn sm" onClick={() => void generatePortableKit()}>
            <Package size={12} />
            {t("actions.portableKit")}
          </button>
        )}
      </div>
    </div>
  );
}
