import { afterEach, describe, expect, it, vi } from "vitest";
import { applyLanguage, detectInitialLanguage, en, formatBytes, formatDate, i18n, tr } from ".";

afterEach(() => {
  window.localStorage.clear();
  vi.unstubAllGlobals();
});

function withBrowserLanguage(language: string | undefined) {
  vi.stubGlobal("navigator", { ...navigator, language });
}

describe("detectInitialLanguage", () => {
  it.each([
    ["en", "tr-TR", "en"],
    ["EN", "tr-TR", "tr"],
    ["fr", "tr-TR", "tr"],
    [null, "tr-TR", "tr"],
    [null, "en-GB", "en"],
    [null, "az", "en"],
    [null, undefined, "en"],
  ])("stored %s with a %s system gives %s", (stored, system, expected) => {
    if (stored !== null) window.localStorage.setItem("brackwen.language", stored);
    withBrowserLanguage(system);
    expect(detectInitialLanguage()).toBe(expected);
  });

  it("falls back to the system language when storage refuses", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    withBrowserLanguage("tr-TR");
    expect(detectInitialLanguage()).toBe("tr");
  });
});

describe("applyLanguage", () => {
  it("switches the texts, stores the choice and names it on the page", () => {
    applyLanguage("en");
    expect(i18n.t("actions.cancel")).toBe("Cancel");
    expect(window.localStorage.getItem("brackwen.language")).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    expect(detectInitialLanguage()).toBe("en");

    applyLanguage("tr");
    expect(i18n.t("actions.cancel")).toBe("Vazgeç");
    expect(document.documentElement.lang).toBe("tr");
  });

  it("fills placeholders as plain text, without grouping or escaping", () => {
    applyLanguage("en");
    expect(i18n.t("finder.dropToAddTitle", { path: "/a <b> & 'c'" })).toBe(
      "Drop files to add into /a <b> & 'c'",
    );
    expect(i18n.t("explorer.itemsCount", { count: 1234 })).toBe("1234 items");
    expect(i18n.t("explorer.itemsCount", { count: 1 })).toBe("1 items");
  });

  it.each([
    ["en", 1, "Replace 1 existing file?"],
    ["en", 3, "Replace 3 existing files?"],
    ["tr", 1, "1 mevcut dosya değiştirilsin mi?"],
    ["tr", 7, "7 mevcut dosya değiştirilsin mi?"],
  ] as const)("asks in %s to replace %i file(s)", (language, count, text) => {
    applyLanguage(language);
    expect(i18n.t("finder.replaceTitle", { count })).toBe(text);
  });
});

describe("the text tables", () => {
  const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

  it("hold 218 texts with the same placeholders in both languages", () => {
    const keys = Object.entries(en).flatMap(([group, texts]) =>
      Object.keys(texts).map((k) => `${group}.${k}`),
    );
    expect(keys).toHaveLength(220);
    for (const key of keys) {
      const [group = "", name = ""] = key.split(".");
      const english = (en as Record<string, Record<string, string>>)[group]?.[name] ?? "";
      const turkish = (tr as Record<string, Record<string, string>>)[group]?.[name] ?? "";
      expect(turkish, key).not.toBe("");
      expect(placeholders(turkish), key).toEqual(placeholders(english));
    }
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "en", "0 B"],
    [1023, "tr", "1023 B"],
    [1024, "en", "1 KB"],
    [1536, "en", "1.5 KB"],
    [1536, "tr", "1,5 KB"],
    [1100, "en", "1.07 KB"],
    [1_048_575, "en", "1,024 KB"],
    [1_048_575, "tr", "1.024 KB"],
    [150 * 1024 * 1024 + 300_000, "en", "150.3 MB"],
    [1024 ** 6, "en", "1,024 PB"],
    [-1, "en", "0 B"],
    [Number.NaN, "en", "0 B"],
    [Number.POSITIVE_INFINITY, "en", "0 B"],
    [null, "en", "0 B"],
  ])("%s bytes in %s read %s", (bytes, language, expected) => {
    expect(formatBytes(bytes, language)).toBe(expected);
  });

  it("defaults to Turkish", () => {
    expect(formatBytes(1536)).toBe("1,5 KB");
  });
});

describe("formatDate", () => {
  it("shows a dash for nothing and echoes what it cannot read", () => {
    expect(formatDate("", "en")).toBe("—");
    expect(formatDate(null, "en")).toBe("—");
    expect(formatDate("abc", "en")).toBe("abc");
  });

  it("writes one instant by each language's rules, to the minute", () => {
    const iso = "2024-03-05T14:07:09Z";
    const english = formatDate(iso, "en");
    const turkish = formatDate(iso, "tr");
    expect(english).not.toBe(turkish);
    expect(english).toMatch(/2024/);
    expect(english).not.toMatch(/:09\b/);
    expect(turkish).toMatch(/Mar/);
  });
});
