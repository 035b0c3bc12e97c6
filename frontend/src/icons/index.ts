export { BrandLogo } from "./BrandLogo";
export { DocumentIcon, DOCUMENT_ACCENT } from "./DocumentIcon";
export { DriveIcon, type DriveKind } from "./DriveIcon";
export { EntryIcon } from "./EntryIcon";
export { FolderIcon } from "./FolderIcon";
export { fileExtension, folderGlyphFor, iconVariantFor, isHiddenName, isTextEditable } from "./fileKinds";
export type { FolderGlyph, IconVariant } from "./fileKinds";
