import { useTranslation } from "react-i18next";
import type { FilePreview } from "../types/backend";

export function HexTab({ preview }: { preview: FilePreview | null }) {
  const { t } = useTranslation();
  if (!preview || preview.hexLines.length === 0)
    return <span className="bw-muted">{t("preview.noExtents")}</span>;
  return <pre className="bw-code-box">{preview.hexLines.join("\n")}</pre>;
}
