import { useTranslation } from "react-i18next";
import { formatBytes } from "../i18n";
import type { EntryDetails } from "../types/backend";

const EXTENTS_SHOWN = 30;

export function MetaTab({ stat }: { stat: EntryDetails }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const e = stat.entry;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 14 }}>
      <div className="bw-kv-grid">
        <span className="bw-kv-key">{t("preview.inode")}</span>
        <span className="bw-mono">{e.inode}</span>
        <span className="bw-kv-key">{t("preview.privateId")}</span>
        <span className="bw-mono">{e.privateId}</span>
        <span className="bw-kv-key">{t("preview.size")}</span>
        <span>{formatBytes(e.sizeBytes, lang)}</span>
        <span className="bw-kv-key">{t("preview.alloced")}</span>
        <span>{formatBytes(e.allocedBytes, lang)}</span>
        <span className="bw-kv-key">UID / GID</span>
        <span className="bw-mono">
          {e.uid} : {e.gid}
        </span>
        {e.compressionLabel && (
          <>
            <span className="bw-kv-key">{t("preview.compression")}</span>
            <span>
              <span className="bw-pill accent">{e.compressionLabel}</span>
            </span>
          </>
        )}
      </div>

      <div>
        <div className="bw-section-label" style={{ padding: 0 }}>
          {t("preview.xattrs", { count: stat.xattrs.length })}
        </div>
        {stat.xattrs.length === 0 ? (
          <span className="bw-muted">{t("preview.noXattrs")}</span>
        ) : (
          <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
            {stat.xattrs.map((xattr, i) => (
              <div
                key={`${xattr.name}-${i}`}
                className="bw-cmd-box"
                style={{ flexDirection: "column", alignItems: "flex-start" }}
              >
                <span style={{ overflowWrap: "anywhere" }}>
                  <strong>{xattr.name}</strong> ({xattr.sizeBytes}B, {xattr.inline ? "inline" : "stream"})
                </span>
                <span className="bw-muted" style={{ overflowWrap: "anywhere" }}>
                  {xattr.previewUtf8 ?? xattr.previewHex}
                </span>
              </div>
            ))}
          </div>
        )}
      </div>

      <div>
        <div className="bw-section-label" style={{ padding: 0 }}>
          {t("preview.extents", { count: stat.extents.length })}
        </div>
        {stat.extents.length === 0 ? (
          <span className="bw-muted">{t("preview.noExtents")}</span>
        ) : (
          <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
            {stat.extents.slice(0, EXTENTS_SHOWN).map((extent, i) => (
              <div key={i} className="bw-cmd-box">
                <span>@{extent.logicalOffset}</span>
                <span>
                  block {extent.physBlock} ({formatBytes(extent.lengthBytes, lang)})
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
