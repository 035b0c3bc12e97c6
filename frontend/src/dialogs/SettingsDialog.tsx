import { useTranslation } from "react-i18next";
import { ModalDialog } from "../components/ModalDialog";
import { applyLanguage, supportedLanguages, type LanguageCode } from "../i18n";
import { BrandLogo } from "../icons";
import { useUiStore } from "../store";
import type { ThemeId } from "../store/types";

const CLI_EXAMPLES = [
  "brackwen disks",
  "brackwen inspect disk.dmg",
  "brackwen ls disk.dmg / --passphrase-stdin",
  "brackwen extract disk.dmg /Docs ./out --verify-sha256",
  "brackwen serve disk.dmg --port 18443",
  "brackwen verify disk.dmg",
];

const THEME_OPTIONS: {
  id: ThemeId;
  label: "settings.themeDark" | "settings.themeLight" | "settings.themeContrast";
}[] = [
  { id: "deep-sea-dark", label: "settings.themeDark" },
  { id: "deep-sea-light", label: "settings.themeLight" },
  { id: "high-contrast", label: "settings.themeContrast" },
];

const headingStyle = { padding: 0 };

export function SettingsDialog() {
  const { t, i18n } = useTranslation();
  const open = useUiStore((s) => s.settingsOpen);
  const theme = useUiStore((s) => s.theme);
  const appInfo = useUiStore((s) => s.appInfo);
  const setSettingsOpen = useUiStore((s) => s.setSettingsOpen);
  const setTheme = useUiStore((s) => s.setTheme);
  const close = () => setSettingsOpen(false);

  return (
    <ModalDialog
      open={open}
      title={t("settings.title")}
      onClose={close}
      footer={
        <button type="button" className="bw-btn primary" onClick={close}>
          {t("actions.close")}
        </button>
      }
    >
      <label>
        <div className="bw-section-label" style={headingStyle}>
          {t("settings.language")}
        </div>
        <select
          className="bw-input"
          style={{ width: "100%" }}
          value={i18n.language}
          onChange={(event) => applyLanguage(event.target.value as LanguageCode)}
        >
          {supportedLanguages.map((language) => (
            <option key={language.code} value={language.code}>
              {language.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        <div className="bw-section-label" style={headingStyle}>
          {t("settings.theme")}
        </div>
        <select
          className="bw-input"
          style={{ width: "100%" }}
          value={theme}
          onChange={(event) => setTheme(event.target.value as ThemeId)}
        >
          {THEME_OPTIONS.map((option) => (
            <option key={option.id} value={option.id}>
              {t(option.label)}
            </option>
          ))}
        </select>
      </label>
      <div>
        <div className="bw-section-label" style={headingStyle}>
          {t("settings.cliTitle")}
        </div>
        <pre className="bw-code-box" style={{ maxHeight: 150 }}>
          {CLI_EXAMPLES.join("\n")}
        </pre>
      </div>
      {appInfo && (
        <div className="bw-vol-meta">
          <span style={{ display: "flex", alignItems: "center", gap: 6 }}>
            <BrandLogo size={18} />
            {t("settings.version")}: v{appInfo.version} (build {appInfo.build})
          </span>
          <span>
            {appInfo.capabilities.os} / {appInfo.capabilities.arch}
          </span>
        </div>
      )}
    </ModalDialog>
  );
}
