import { Clock, Info, RotateCcw } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Card } from "../components/Card";
import { formatDate } from "../i18n";
import { useUiStore } from "../store";

export function SnapshotsPanel() {
  const { t, i18n } = useTranslation();
  const snapshots = useUiStore((s) => s.snapshots);
  const activeSnapshot = useUiStore((s) => s.activeSnapshot);
  const nativeRw = useUiStore((s) => s.source?.sourceKind === "mounted-apfs");
  const activateSnapshot = useUiStore((s) => s.activateSnapshot);
  return (
    <div className="bw-scroll-panel">
      <Card
        icon={<Clock size={16} />}
        title={
          <>
            {t("snapshots.title")}
            <span className="bw-pill">{snapshots.length}</span>
          </>
        }
        aside={
          activeSnapshot !== null && (
            <button type="button" className="bw-btn sm primary" onClick={() => void activateSnapshot(null)}>
              <RotateCcw size={13} />
              {t("explorer.returnLive")}
            </button>
          )
        }
      >
        <p className="bw-muted" style={{ marginTop: 0 }}>
          {t("snapshots.subtitle")}
        </p>
        {nativeRw && snapshots.length > 0 && (
          <div
            className="bw-banner"
            style={{ borderRadius: 10, marginBottom: 12, justifyContent: "flex-start" }}
          >
            <Info size={14} />
            {t("snapshots.mountedHint")}
          </div>
        )}
        {snapshots.length === 0 ? (
          <p className="bw-muted">{t("snapshots.none")}</p>
        ) : (
          <div style={{ display: "flex", flexDirection: "column", gap: 10 }}>
            {snapshots.map((snapshot) => {
              const active = snapshot.name === activeSnapshot;
              return (
                <div key={`${snapshot.xid}-${snapshot.name}`} className="bw-disk-card">
                  <div className="bw-vol-row">
                    <span
                      style={{ display: "flex", flexWrap: "wrap", gap: 8, alignItems: "center", minWidth: 0 }}
                    >
                      <strong style={{ overflowWrap: "anywhere" }}>{snapshot.name}</strong>
                      <span className="bw-pill accent">XID #{snapshot.xid}</span>
                      {snapshot.dataless && (
                        <span className="bw-pill warning">{t("snapshots.dataless")}</span>
                      )}
                      {active && <span className="bw-pill success">{t("snapshots.active")}</span>}
                    </span>
                    {!nativeRw && (
                      <button
                        type="button"
                        className={active ? "bw-btn sm" : "bw-btn sm primary"}
                        onClick={() => void activateSnapshot(snapshot.name)}
                      >
                        {t("snapshots.browseSnapshot")}
                      </button>
                    )}
                  </div>
                  <div className="bw-vol-meta">
                    <span>
                      {t("snapshots.created")}: {formatDate(snapshot.createTimeIso, i18n.language)}
                    </span>
                    <span className="bw-mono">sblock OID: {snapshot.sblockOid}</span>
                  </div>
                </div>
              );
            })}
          </div>
        )}
      </Card>
    </div>
  );
}
