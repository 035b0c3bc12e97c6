import i18n from "i18next";

export type LanguageCode = "tr" | "en";

export const supportedLanguages: readonly { code: LanguageCode; label: string }[] = [
  { code: "tr", label: "Türkçe" },
  { code: "en", label: "English" },
];

export const LANGUAGE_KEY = "brackwen.language";

/** The stored choice when it is one of ours, else Turkish for a Turkish system and English otherwise. */
export function detectInitialLanguage(): LanguageCode {
  try {
    const stored = window.localStorage.getItem(LANGUAGE_KEY);
    if (stored === "tr" || stored === "en") return stored;
  } catch {
    // Storage may be disabled; the system language decides.
  }
  const tag = (typeof navigator === "undefined" ? "" : navigator.language || "en").toLowerCase();
  return tag.startsWith("tr") ? "tr" : "en";
}

export function applyLanguage(code: LanguageCode): void {
  void i18n.changeLanguage(code);
  try {
    window.localStorage.setItem(LANGUAGE_KEY, code);
  } catch {
    // The switch still holds for this run.
  }
  if (typeof document !== "undefined") document.documentElement.lang = code;
}
