// Nothing on the host is replaced unless the user said so: an export, an apply, an import into a host folder or a
// portable kit over existing names asks first.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Desktop, until } from "./harness.mjs";

const images = process.env.BRACKWEN_SAMPLE_IMAGES;
const expected = images ? JSON.parse(readFileSync(join(images, "expected.json"), "utf8")) : null;
const skip = images ? false : "needs the sample images (BRACKWEN_SAMPLE_IMAGES)";
const shots = process.env.BRACKWEN_SCREENSHOTS ?? tmpdir();

let desktop;
let app;

before(async () => {
  if (skip) return;
  desktop = await Desktop.start();
  app = await desktop.open();
});

after(async () => {
  await app?.close();
  await desktop?.stop();
});

const tile = (name) => `//*[contains(@class, 'bw-grid-tile')][.//*[normalize-space()='${name}']]`;
const question = (title) => `//dialog[@open][.//*[normalize-space()='${title}']]`;
const inDialog = (label) => `//dialog[@open]//button[normalize-space()='${label}']`;

/** Every entry below `folder` with its bytes, to compare a folder before and after. */
function contents(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .map((entry) => {
      const path = join(entry.parentPath, entry.name);
      return [path.slice(folder.length), entry.isFile() ? readFileSync(path).toString("base64") : "folder"];
    })
    .sort();
}

async function noDialog() {
  await until("the dialog to close", async () => !(await app.run("return !!document.querySelector('dialog[open]')")));
}

test("an export, an apply and a portable kit over existing names ask; Cancel leaves the files byte for byte, Replace writes", { skip }, async () => {
  const folder = mkdtempSync(join(tmpdir(), "brackwen-existing-"));
  const hostVersion = () => writeFileSync(join(folder, "passwords.txt"), "HOST VERSION - do not lose\n");
  hostVersion();
  writeFileSync(join(folder, "other.txt"), "not in the way");
  const untouched = contents(folder);
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", join(images, "bare.img"));
  const exportFile = async () => {
    await app.rightClick(tile("passwords.txt"));
    await app.click("//*[contains(@class, 'bw-ctx-item')][normalize-space()='Export']");
    await app.answerPicker("Select Folder", folder);
    await app.find(question("Replace 1 existing file?"));
  };

  await exportFile();
  assert.match(await app.run("return document.querySelector('dialog[open]').innerText"), /passwords\.txt/);
  await app.screenshot(join(shots, "replace-asks.png"));
  await app.click(inDialog("Cancel"));
  await noDialog();
  assert.deepEqual(contents(folder), untouched);

  await exportFile();
  await app.click(inDialog("Replace"));
  const digest = () => createHash("sha256").update(readFileSync(join(folder, "passwords.txt"))).digest("hex");
  await until("the exported file", () => digest() === expected["bare.img"].files["/passwords.txt"][1]);
  assert.equal(readFileSync(join(folder, "other.txt"), "utf8"), "not in the way");
  hostVersion();

  // A staged edit of that file and a new folder: refused whole, so the folder is not written either.
  await app.invoke("save_apfs_text_file", { volumeIndex: 0, path: "/passwords.txt", content: "edited in the window" });
  await app.click("//button[normalize-space()='New Folder']");
  await app.type("//dialog[@open]//input", "fresh");
  await app.click("//dialog[@open]//button[contains(@class, 'primary')]");
  await app.find(tile("fresh"));
  const apply = async () => {
    await app.click("//*[contains(@class, 'bw-banner')]//button[starts-with(normalize-space(), 'Apply')]");
    await app.answerPicker("Select Folder", folder);
    await app.find(question("Replace 1 existing file?"));
  };
  await apply();
  await app.click(inDialog("Cancel"));
  await noDialog();
  assert.deepEqual(contents(folder), untouched);

  await apply();
  await app.click(inDialog("Replace"));
  await until("the applied edit", () => readFileSync(join(folder, "passwords.txt"), "utf8") === "edited in the window");
  assert.deepEqual(readdirSync(join(folder, "fresh")), []);
  assert.equal(readFileSync(join(folder, "other.txt"), "utf8"), "not in the way");

  // The portable kit asks too: a README of the person's own in that folder is theirs until they agree.
  const kit = mkdtempSync(join(tmpdir(), "brackwen-kit-"));
  const readme = join(kit, "README-Brackwen.md");
  writeFileSync(readme, "the user's own notes\n");
  const makeKit = async () => {
    await app.click("//button[normalize-space()='Disks & Partitions']");
    await app.click("//button[normalize-space()='Generate Portable Kit']");
    await app.answerPicker("Select Folder", kit);
    await app.find(question("Replace 1 existing file?"));
  };
  await makeKit();
  assert.match(await app.run("return document.querySelector('dialog[open]').innerText"), /README-Brackwen\.md/);
  await app.click(inDialog("Cancel"));
  await noDialog();
  assert.deepEqual(readdirSync(kit), ["README-Brackwen.md"]);
  assert.equal(readFileSync(readme, "utf8"), "the user's own notes\n");

  await makeKit();
  await app.click(inDialog("Replace"));
  await until("the kit", () => readFileSync(readme, "utf8").startsWith("# Brackwen Portable Access Kit"));
  await until("the kit's scripts", () => readdirSync(kit).includes("open-apfs-linux.sh"));
  assert.notEqual(statSync(join(kit, "open-apfs-linux.sh")).mode & 0o100, 0, "the script runs as it is");
  await app.invoke("close_apfs_source");
});

test("an import into a host folder over existing names asks, picked or dropped; Cancel leaves the files byte for byte", { skip }, async () => {
  // A page that comes back takes the back end's state: no source is open now.
  await app.run("location.reload()");
  await until("the page", () => app.run("return document.readyState === 'complete' && !!window.__BRACKWEN_BRIDGE__"));
  const folder = mkdtempSync(join(tmpdir(), "brackwen-recovering-"));
  writeFileSync(join(folder, "a.txt"), "HOST VERSION - do not lose\n");
  // Files only: the folder picker would complete the typed path to a lone folder inside.
  writeFileSync(join(folder, "other.txt"), "the user's own\n");
  const chosen = mkdtempSync(join(tmpdir(), "brackwen-chosen-"));
  writeFileSync(join(chosen, "a.txt"), "recovered\n");
  const untouched = contents(folder);
  await app.click("//button[normalize-space()='Open .sparsebundle']");
  await app.answerPicker("Select Folder", folder);
  await app.find(tile("other.txt"));

  await app.click("//button[normalize-space()='Add Files']");
  await app.answerPicker("Open File", join(chosen, "a.txt"));
  await app.find(question("Replace 1 existing file?"));
  assert.match(await app.run("return document.querySelector('dialog[open]').innerText"), /a\.txt/);
  await app.screenshot(join(shots, "import-asks.png"));
  await app.click(inDialog("Cancel"));
  await noDialog();
  assert.deepEqual(contents(folder), untouched);

  await desktop.drag([join(chosen, "a.txt")], [[1300, 800], [700, 400], [600, 300]]);
  await app.find(question("Replace 1 existing file?"));
  await app.click(inDialog("Replace"));
  await until("the imported file", () => readFileSync(join(folder, "a.txt"), "utf8") === "recovered\n");
  assert.equal(readFileSync(join(folder, "other.txt"), "utf8"), "the user's own\n");
  await app.invoke("close_apfs_source");
});
