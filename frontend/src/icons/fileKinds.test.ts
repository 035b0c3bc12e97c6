import { describe, expect, test } from "vitest";
import { fileExtension, folderGlyphFor, iconVariantFor, isHiddenName, isTextEditable } from "./fileKinds";

describe("file kinds", () => {
  test.each([
    // name, extension, variant, hidden, editable
    ["Photo.JPG", "jpg", "image", false, false],
    ["archive.tar.gz", "gz", "archive", false, false],
    [".bashrc", "", "generic", true, false],
    ["notes.", "", "generic", false, false],
    [".env", "", "generic", true, false],
    ["README", "", "generic", false, true],
    ["Dockerfile", "", "generic", false, true],
    ["README.rst", "rst", "generic", false, false],
    ["data.csv", "csv", "sheet", false, true],
    ["letter.docx", "docx", "text", false, false],
    ["backup.sparsebundle", "sparsebundle", "disk", false, false],
    ["run.command", "command", "shell", false, true],
    ["Info.plist", "plist", "code", false, true],
  ])("%s", (name, ext, variant, hidden, editable) => {
    expect(fileExtension(name)).toBe(ext);
    expect(iconVariantFor(fileExtension(name))).toBe(variant);
    expect(isHiddenName(name)).toBe(hidden);
    expect(isTextEditable(name)).toBe(editable);
  });

  test("hidden system folders match exactly", () => {
    expect(isHiddenName("$RECYCLE.BIN")).toBe(true);
    expect(isHiddenName("$recycle.bin")).toBe(false);
    expect(isHiddenName("System Volume Information")).toBe(true);
  });

  test.each([
    ["Applications", "apps"],
    ["Uygulamalar", "apps"],
    ["Safari.app", "apps"],
    ["Kullanıcılar", "users"],
    ["Masaüstü", "desktop"],
    ["KULLANICILAR", null],
    ["Library", "system"],
    [" Music", null],
  ])("folder glyph of %s", (name, glyph) => {
    expect(folderGlyphFor(name)).toBe(glyph);
  });
});
