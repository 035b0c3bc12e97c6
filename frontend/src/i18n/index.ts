import i18n from "i18next";
import { initReactI18next } from "react-i18next";
import { en, type TextTable } from "./en";
import { detectInitialLanguage } from "./language";
import { tr } from "./tr";

declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "translation";
    // Keys are checked; texts are plain strings, whatever the language.
    resources: { translation: TextTable };
  }
}

const initialLanguage = detectInitialLanguage();

// Synchronous with in-memory resources, so the first render is already in the chosen language.
void i18n.use(initReactI18next).init({
  resources: { en: { translation: en }, tr: { translation: tr } },
  lng: initialLanguage,
  fallbackLng: "en",
  interpolation: { escapeValue: false },
});
if (typeof document !== "undefined") document.documentElement.lang = initialLanguage;

export { i18n };
export { applyLanguage, detectInitialLanguage, supportedLanguages, type LanguageCode } from "./language";
export { formatBytes, formatDate } from "./format";
export { en, type TextTable } from "./en";
export { tr } from "./tr";
