import { TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useUiStore } from "../store";

/**
 * What opening the source found wrong with it, above every tab for as long as it is open: each tab reads the same
 * source, and a tab that shows less than the disk holds must not pass for a whole one.
 */
export function SourceWarningsBanner() {
  const { t } = useTranslation();
  const warnings = useUiStore((s) => s.source?.warnings);
  const path = useUiStore((s) => s.source?.sourcePath ?? "");
  if (!warnings?.length) return null;
  const file = path.slice(path.lastIndexOf("/") + 1) || path;
  return (
    <div className="bw-banner" role="alert" title={path} style={{ justifyContent: "flex-start" }}>
      <TriangleAlert size={14} />
      <span style={{ minWidth: 0 }}>
        {t("app.openWarnings", { file })}
        {warnings.map((warning) => (
          <span key={warning} style={{ display: "block" }}>
            {warning}
          </span>
        ))}
      </span>
    </div>
  );
}
