import { Clock } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useUiStore } from "../store";

export function SnapshotBanner() {
  const { t } = useTranslation();
  const snapshot = useUiStore((s) => s.activeSnapshot);
  const activateSnapshot = useUiStore((s) => s.activateSnapshot);
  if (snapshot === null) return null;
  return (
    <div className="bw-banner">
      <span style={{ display: "flex", alignItems: "center", gap: 8, minWidth: 0 }}>
        <Clock size={14} />
        {t("explorer.snapshotBanner", { name: snapshot })}
      </span>
      <button type="button" className="bw-btn sm primary" onClick={() => void activateSnapshot(null)}>
        {t("explorer.returnLive")}
      </button>
    </div>
  );
}

export function OverlayBanner() {
  const { t } = useTranslation();
  const overlay = useUiStore((s) => s.overlay);
  const applyOverlayToFolder = useUiStore((s) => s.applyOverlayToFolder);
  const discardOverlay = useUiStore((s) => s.discardOverlay);
  if (!overlay?.active) return null;
  return (
    <div className="bw-banner">
      <span>{t("finder.overlayBanner", { count: overlay.changeCount })}</span>
      <span style={{ display: "flex", gap: 6 }}>
        <button type="button" className="bw-btn sm primary" onClick={() => void applyOverlayToFolder()}>
          {t("finder.applyOverlay")}
        </button>
        <button type="button" className="bw-btn sm" onClick={() => void discardOverlay()}>
          {t("finder.discardOverlay")}
        </button>
      </span>
    </div>
  );
}
