import { Lock } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useUiStore } from "../store";
import type { VolumeInfo } from "../types/backend";

export function LockedNotice({ volume }: { volume: VolumeInfo }) {
  const { t } = useTranslation();
  const openUnlockModal = useUiStore((s) => s.openUnlockModal);
  const activeVolumeIndex = useUiStore((s) => s.activeVolumeIndex);
  return (
    <div className="bw-scroll-panel" style={{ alignItems: "center", justifyContent: "center" }}>
      <div
        className="bw-card"
        style={{
          maxWidth: 460,
          textAlign: "center",
          display: "flex",
          flexDirection: "column",
          gap: 12,
          alignItems: "center",
        }}
      >
        <Lock size={28} color="var(--warning)" />
        <h2 style={{ margin: 0, fontSize: 17 }}>{t("explorer.lockedNoticeTitle")}</h2>
        <p className="bw-muted" style={{ margin: 0 }}>
          {t("explorer.lockedNoticeBody")}
        </p>
        <button type="button" className="bw-btn primary" onClick={() => openUnlockModal(activeVolumeIndex)}>
          <Lock size={14} />
          {t("actions.unlock")} — {volume.name}
        </button>
      </div>
    </div>
  );
}
