import { ChartPie, Play } from "lucide-react";
import { useTranslation } from "react-i18next";
import { formatBytes } from "../i18n";
import { FolderIcon } from "../icons";
import { parentPath, useUiStore } from "../store";
import type { SpaceItem } from "../types/backend";

/** One decimal digit and a point in both languages. */
export const shareText = (percent: number) => `${percent.toFixed(1)}%`;

function Bar({ percent }: { percent: number }) {
  return (
    <div className="bw-bar-track" style={{ marginTop: 4 }}>
      <div className="bw-bar-fill" style={{ width: `${Math.max(0, Math.min(100, percent))}%` }} />
    </div>
  );
}

function SizeAndShare({ bytes, percent }: { bytes: number; percent: number }) {
  const { i18n } = useTranslation();
  return (
    <span className="bw-mono" style={{ flexShrink: 0 }}>
      {formatBytes(bytes, i18n.language)} ({shareText(percent)})
    </span>
  );
}

/** One line of a card: what it counts, its size and share, and the bar of that share. */
function ShareRow({
  bytes,
  percent,
  children,
}: {
  bytes: number;
  percent: number;
  children: React.ReactNode;
}) {
  return (
    <div>
      <div className="bw-vol-row">
        {children}
        <SizeAndShare bytes={bytes} percent={percent} />
      </div>
      <Bar percent={percent} />
    </div>
  );
}

async function jumpToFile(item: SpaceItem) {
  const store = useUiStore.getState();
  store.setActiveTab("explorer");
  await store.navigateTo(parentPath(item.path));
  const entry = useUiStore.getState().entries.find((candidate) => candidate.path === item.path);
  if (entry) await useUiStore.getState().selectFileEntry(entry);
}

function ListCard({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="bw-card">
      <h3 className="bw-card-title" style={{ marginBottom: 12 }}>
        {title}
      </h3>
      <div style={{ display: "flex", flexDirection: "column", gap: 10 }}>{children}</div>
    </section>
  );
}

const linkStyle = { padding: 0, gap: 6, minWidth: 0 };

export function StorageMapPanel() {
  const { t, i18n } = useTranslation();
  const report = useUiStore((s) => s.spaceReport);
  const loading = useUiStore((s) => s.spaceLoading);
  const runSpaceAnalysis = useUiStore((s) => s.runSpaceAnalysis);
  const count = new Intl.NumberFormat(i18n.language, { maximumFractionDigits: 0 });

  const openFolder = (path: string) => {
    const store = useUiStore.getState();
    store.setActiveTab("explorer");
    void store.navigateTo(path);
  };

  return (
    <div className="bw-scroll-panel">
      <section className="bw-card">
        <div className="bw-card-header">
          <h2 className="bw-card-title">
            <ChartPie size={16} />
            {t("space.title")}
          </h2>
          <button
            type="button"
            className="bw-btn primary"
            disabled={loading}
            onClick={() => void runSpaceAnalysis()}
          >
            <Play size={14} />
            {loading ? "…" : t("actions.runSpace")}
          </button>
        </div>
        <p className="bw-muted" style={{ marginTop: 0 }}>
          {t("space.subtitle")}
        </p>
        {report && (
          <div style={{ display: "flex", flexWrap: "wrap", gap: 12, marginTop: 10 }}>
            <span className="bw-pill accent">
              {t("space.totalSize")}: {formatBytes(report.totalBytes, i18n.language)}
            </span>
            <span className="bw-pill">
              {t("space.files")}: {count.format(report.totalFiles)}
            </span>
            <span className="bw-pill">
              {t("space.folders")}: {count.format(report.totalDirs)}
            </span>
          </div>
        )}
      </section>
      {report && (
        <div
          style={{ display: "grid", gridTemplateColumns: "repeat(auto-fit, minmax(300px, 1fr))", gap: 16 }}
        >
          <ListCard title={t("space.topFolders")}>
            {report.topFolders.map((item) => (
              <ShareRow key={item.path} bytes={item.sizeBytes} percent={item.percent}>
                <button
                  type="button"
                  className="bw-crumb"
                  style={linkStyle}
                  onClick={() => openFolder(item.path)}
                >
                  <FolderIcon size={18} name={item.name} />
                  <span className="bw-ellipsis">{item.name}</span>
                </button>
              </ShareRow>
            ))}
          </ListCard>
          <ListCard title={t("space.topFiles")}>
            {report.topFiles.map((item) => (
              <ShareRow key={item.path} bytes={item.sizeBytes} percent={item.percent}>
                <button
                  type="button"
                  className="bw-crumb"
                  style={linkStyle}
                  title={item.path}
                  onClick={() => void jumpToFile(item)}
                >
                  {item.name}
                </button>
              </ShareRow>
            ))}
          </ListCard>
          <ListCard title={t("space.byExtension")}>
            {report.byExtension.map((item) => (
              <ShareRow key={item.extension} bytes={item.totalBytes} percent={item.percent}>
                <span className="bw-mono bw-ellipsis">
                  {item.extension} ({item.count})
                </span>
              </ShareRow>
            ))}
          </ListCard>
        </div>
      )}
    </div>
  );
}
