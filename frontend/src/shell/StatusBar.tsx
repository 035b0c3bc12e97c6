import { useTranslation } from "react-i18next";
import { useUiStore } from "../store";

export function StatusBar() {
  const { t } = useTranslation();
  const busyMessage = useUiStore((s) => s.busyMessage);
  const source = useUiStore((s) => s.source);
  const count = useUiStore((s) => (s.searchResults ?? s.entries).length);

  let left: string;
  if (busyMessage !== null) left = `Working: ${busyMessage}`;
  else if (source) left = `${source.sourcePath} · ${t("explorer.itemsCount", { count })}`;
  else left = t("app.tagline");

  return (
    <footer className="bw-statusbar">
      <span title={left}>{left}</span>
      <span>Veltrisan · APFS Engine</span>
    </footer>
  );
}
