import { Clock } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { CloseGuardDialog } from "../shell/CloseGuardDialog";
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
  const [asking, setAsking] = useState(false);
  if (!overlay?.active) return null;
  return (
    <div className="bw-banner">
      <span>{t("finder.overlayBanner", { count: overlay.changeCount })}</span>
      <span style={{ display: "flex", gap: 6 }}>
        <button type="button" className="bw-btn sm primary" onClick={() => void applyOverlayToFolder()}>
          {t("finder.applyOverlay")}
        </button>
        <button type="button" className="bw-btn sm" onClick={() => setAsking(true)}>
          {t("finder.discardOverlay")}
        </button>
      </span>
      {/* Dropping every staged change is asked for as closing the source is. */}
      <CloseGuardDialog
        open={asking}
        changes={overlay.changeCount}
        drives={0}
        canApply
        confirmLabel={t("finder.discardOverlay")}
        title={t("finder.discardGuardTitle")}
        body={t("finder.discardGuardBody", { changes: overlay.changeCount })}
        onCancel={() => setAsking(false)}
        onApply={() => {
          setAsking(false);
          void applyOverlayToFolder();
        }}
        onConfirm={() => {
          setAsking(false);
          void discardOverlay();
        }}
      />
    </div>
  );
}
