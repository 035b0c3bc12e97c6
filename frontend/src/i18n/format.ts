// Formatters are costly to build and these run for every row of a listing: one per language.
const oneDigit = new Map<string, Intl.NumberFormat>();
const twoDigits = new Map<string, Intl.NumberFormat>();
const dateTimes = new Map<string, Intl.DateTimeFormat>();

function cached<T>(cache: Map<string, T>, language: string, make: () => T): T {
  let formatter = cache.get(language);
  if (!formatter) {
    formatter = make();
    cache.set(language, formatter);
  }
  return formatter;
}

const UNITS = ["B", "KB", "MB", "GB", "TB", "PB"] as const;

export function formatBytes(bytes: number | null | undefined, language = "tr"): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "0 B";
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${Math.round(value)} B`;
  const digits = value >= 100 ? 1 : 2;
  const formatter = cached(digits === 1 ? oneDigit : twoDigits, language, () =>
    Intl.NumberFormat(language, { maximumFractionDigits: digits }),
  );
  return `${formatter.format(value)} ${UNITS[unit]}`;
}

export function formatDate(iso: string | null | undefined, language = "tr"): string {
  if (!iso) return "—";
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  const formatter = cached(dateTimes, language, () =>
    Intl.DateTimeFormat(language, {
      year: "numeric",
      month: "short",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
    }),
  );
  return formatter.format(date);
}
