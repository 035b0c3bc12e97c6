import { DocumentIcon } from "./DocumentIcon";
import { fileExtension, iconVariantFor, isHiddenName } from "./fileKinds";
import { FolderIcon } from "./FolderIcon";

export interface EntryIconProps {
  entry: { name: string; kind: string };
  size?: number;
}

/** A folder for a directory, otherwise a document of the name's kind; a symbolic link is always a document. */
export function EntryIcon({ entry, size = 20 }: EntryIconProps) {
  const faded = isHiddenName(entry.name);
  if (entry.kind === "directory") return <FolderIcon size={size} name={entry.name} faded={faded} />;
  const ext = fileExtension(entry.name);
  return (
    <DocumentIcon
      size={size}
      variant={iconVariantFor(ext)}
      extLabel={ext}
      isSymlink={entry.kind === "symlink"}
      faded={faded}
    />
  );
}
