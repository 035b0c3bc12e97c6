// Rules that classify an entry by its name: extension, hidden, editable, and the picture it gets.

export type IconVariant =
  "generic" | "text" | "pdf" | "code" | "shell" | "image" | "video" | "audio" | "archive" | "sheet" | "disk";

export type FolderGlyph =
  "apps" | "desktop" | "docs" | "downloads" | "pictures" | "movies" | "music" | "users" | "system";

const words = (list: string): ReadonlySet<string> => new Set(list.split(" "));

const SHELL_SET = words("sh zsh bash ps1 bat cmd command");
const CODE_SET = words(
  "ts tsx js jsx rs swift py go c cpp h hpp java kt php rb json toml yaml yml xml html css scss sql plist",
);

// Tested in this order; the sets share no extension.
const VARIANT_SETS: ReadonlyArray<readonly [IconVariant, ReadonlySet<string>]> = [
  ["pdf", words("pdf")],
  ["image", words("png jpg jpeg gif webp svg heic bmp ico tiff")],
  ["video", words("mp4 mov mkv webm avi m4v")],
  ["audio", words("mp3 wav flac aac m4a ogg aiff")],
  ["archive", words("zip tar gz tgz bz2 xz 7z rar pkg")],
  ["disk", words("dmg img iso raw sparsebundle sparseimage")],
  ["shell", SHELL_SET],
  ["code", CODE_SET],
  ["sheet", words("csv tsv xls xlsx numbers")],
  ["text", words("txt md markdown log ini conf cfg env rtf doc docx")],
];

const EDITABLE_EXTRA = words("txt md markdown log ini conf cfg env csv");
const EDITABLE_NAMES = words("readme license makefile dockerfile");

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "";
  return name.slice(dot + 1).toLowerCase();
}

export function isHiddenName(name: string): boolean {
  return name.startsWith(".") || name === "$RECYCLE.BIN" || name === "System Volume Information";
}

export function isTextEditable(name: string): boolean {
  const ext = fileExtension(name);
  if (CODE_SET.has(ext) || SHELL_SET.has(ext) || EDITABLE_EXTRA.has(ext)) return true;
  return EDITABLE_NAMES.has(name.toLowerCase());
}

export function iconVariantFor(extension: string): IconVariant {
  for (const [variant, set] of VARIANT_SETS) if (set.has(extension)) return variant;
  return "generic";
}

const GLYPH_NAMES: ReadonlyArray<readonly [FolderGlyph, ReadonlySet<string>]> = [
  ["apps", words("applications uygulamalar")],
  ["desktop", words("desktop masaüstü")],
  ["docs", words("documents belgeler")],
  ["downloads", words("downloads indirilenler")],
  ["pictures", words("pictures photos resimler")],
  ["movies", words("movies videos filmler")],
  ["music", words("music müzik")],
  ["users", words("users kullanıcılar")],
  ["system", words("system library sistem kitaplık")],
];

export function folderGlyphFor(name: string): FolderGlyph | null {
  // Plain Unicode lower-casing, whatever the page language.
  const lower = name.toLowerCase();
  if (lower.endsWith(".app")) return "apps";
  for (const [glyph, names] of GLYPH_NAMES) if (names.has(lower)) return glyph;
  return null;
}
