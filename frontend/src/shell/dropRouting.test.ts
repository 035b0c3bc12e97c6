import { expect, test } from "vitest";
import { routeDrop } from "./dropRouting";

test.each([
  // paths, source open, browsing a snapshot, expected
  [[], true, false, { kind: "none" }],
  [["/a.txt", "/b", "/c"], false, false, { kind: "open", path: "/a.txt" }],
  [["/x/Disk.DMG"], true, true, { kind: "open", path: "/x/Disk.DMG" }],
  [["/x/Vault.sparsebundle"], true, false, { kind: "open", path: "/x/Vault.sparsebundle" }],
  [["/x/disk.img", "/x/notes.txt"], true, false, { kind: "import", paths: ["/x/disk.img", "/x/notes.txt"] }],
  [["/x/folder"], true, false, { kind: "import", paths: ["/x/folder"] }],
  [["/x/folder"], true, true, { kind: "none" }],
  [["/x/image.dmg.txt"], true, false, { kind: "import", paths: ["/x/image.dmg.txt"] }],
])("drop %j (open %s, snapshot %s)", (paths, open, snapshot, expected) => {
  expect(routeDrop(paths, open, snapshot)).toEqual(expected);
});
