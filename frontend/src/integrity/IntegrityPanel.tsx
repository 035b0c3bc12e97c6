import { Check, Copy, Play, ShieldCheck, ShieldExclamationPoint } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useCopyMark } from "../components/useCopyMark";
import { useUiStore } from "../store";

const statusTone = (status: string) =>
  status === "pass" ? "success" : status === "fail" ? "danger" : "warning";

export function IntegrityPanel() {
  const { t } = useTranslation();
  const report = useUiStore((s) => s.integrityReport);
  const loading = useUiStore((s) => s.integrityLoading);
  const runIntegrityAudit = useUiStore((s) => s.runIntegrityAudit);
  const { mark, copy } = useCopyMark();
  const copied = mark === "report";

  return (
    <div className="bw-scroll-panel">
      <section className="bw-card">
        <div className="bw-card-header">
          <h2 className="bw-card-title">
            <ShieldCheck size={16} />
            {t("integrity.title")}
          </h2>
          <div style={{ display: "flex", gap: 8 }}>
            {report && (
              <button
                type="button"
                className="bw-btn sm"
                onClick={() => void copy("report", JSON.stringify(report, null, 2))}
              >
                {copied ? <Check size={13} /> : <Copy size={13} />}
                {copied ? t("actions.copied") : t("integrity.copyJson")}
              </button>
            )}
            <button
              type="button"
              className="bw-btn primary"
              disabled={loading}
              onClick={() => void runIntegrityAudit()}
            >
              <Play size={14} />
              {t("actions.runAudit")}
            </button>
          </div>
        </div>
        <p className="bw-muted" style={{ marginTop: 0 }}>
          {t("integrity.subtitle")}
        </p>
        {report && (
          <div style={{ display: "flex", flexDirection: "column", gap: 12, marginTop: 12 }}>
            <div style={{ display: "flex", flexWrap: "wrap", gap: 10 }}>
              <span className={report.healthy ? "bw-pill success" : "bw-pill danger"}>
                {report.healthy ? <ShieldCheck size={14} /> : <ShieldExclamationPoint size={14} />}
                {report.healthy ? t("integrity.healthy") : t("integrity.issues")}
              </span>
              <span className="bw-pill">
                {t("integrity.checked")}: {report.totalBlocksChecked}
              </span>
              <span className={report.totalBlocksFailed > 0 ? "bw-pill danger" : "bw-pill success"}>
                {t("integrity.failed")}: {report.totalBlocksFailed}
              </span>
            </div>
            <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
              {report.checks.map((check, i) => (
                <div key={`${check.scope}-${i}`} className="bw-disk-card">
                  <div className="bw-vol-row">
                    <strong style={{ overflowWrap: "anywhere" }}>{check.scope}</strong>
                    <span className={`bw-pill ${statusTone(check.status)}`}>
                      {check.status.toUpperCase()}
                    </span>
                  </div>
                  <span className="bw-muted">{check.message}</span>
                </div>
              ))}
            </div>
          </div>
        )}
      </section>
    </div>
  );
}
