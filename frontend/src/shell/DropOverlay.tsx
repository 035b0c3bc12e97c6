import { Upload } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useUiStore } from "../store";

export function DropOverlay() {
  const { t } = useTranslation();
  const hovering = useUiStore((s) => s.dragHovering);
  const sourceOpen = useUiStore((s) => s.source !== null);
  const currentPath = useUiStore((s) => s.currentPath);
  if (!hovering) return null;
  return (
    <div className="bw-drop-overlay" aria-hidden="true">
      <div className="bw-drop-overlay-card">
        <Upload size={34} color="var(--accent)" />
        <strong>
          {sourceOpen ? t("finder.dropToAddTitle", { path: currentPath }) : t("finder.dropToOpenTitle")}
        </strong>
        <span className="bw-muted">{sourceOpen ? t("finder.dropToAddSub") : t("empty.dropHint")}</span>
      </div>
    </div>
  );
}
