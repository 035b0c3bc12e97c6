// A new user's way through the application, on the real window over the real back end.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { request } from "node:http";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Desktop, until } from "./harness.mjs";

const images = process.env.BRACKWEN_SAMPLE_IMAGES;
const expected = images ? JSON.parse(readFileSync(join(images, "expected.json"), "utf8")) : null;
const skip = images ? false : "needs the sample images (BRACKWEN_SAMPLE_IMAGES)";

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

const PNG_1X1 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const tile = (name) => `//*[contains(@class, 'bw-grid-tile')][.//*[normalize-space()='${name}']]`;

function fetchBytes(url) {
  return new Promise((resolve) => {
    const probe = request(url, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () => resolve({ status: response.statusCode, body: Buffer.concat(chunks) }));
    });
    probe.on("error", () => resolve(null));
    probe.end();
  });
}

test("opens an image through the native picker and browses it", { skip }, async () => {
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", join(images, "bare.img"));
  await app.find(tile("passwords.txt"));
  await app.doubleClick(tile("a_directory"));
  await app.find(tile("another_file"));
  await app.find(tile("a_file"));
});

test("previews a text file in the inspector", { skip }, async () => {
  await app.click(tile("a_file"));
  const preview = await app.invoke("preview_apfs_file", {
    volumeIndex: 0, path: "/a_directory/a_file", snapshot: null, offset: 0, maxBytes: null,
  });
  assert.equal(preview.kind, "text");
  await app.waitForText(preview.text.trim().split("\n")[0]);
});

test("searches the volume by name", { skip }, async () => {
  await app.type("//input[starts-with(@placeholder, 'Search')]", "another");
  await app.click("//button[normalize-space()='Search']");
  await until("the search result", async () => (await app.count("//*[normalize-space()='another_file']")) > 0 &&
    (await app.count(tile("a_file"))) === 0);
});

test("exports a file through the folder picker, byte for byte", { skip }, async () => {
  await app.rightClick(tile("another_file"));
  await app.click("//*[contains(@class, 'bw-ctx-item')][normalize-space()='Export']");
  const folder = mkdtempSync(join(tmpdir(), "brackwen-export-"));
  await app.answerPicker("Select Folder", folder);
  const written = join(folder, "another_file");
  await until("the exported file", () => existsSync(written));
  const digest = createHash("sha256").update(readFileSync(written)).digest("hex");
  assert.equal(digest, expected["bare.img"].files["/a_directory/another_file"][1]);
});

test("serves the volume as a drive until the window closes", { skip }, async () => {
  await app.click("//button[normalize-space()='Virtual Drive & Mount']");
  // Any free port, so that parallel runs never meet.
  await app.type("//*[contains(@class, 'bw-main')]//input[@type='number']", "0");
  if (await app.run("return document.querySelector('.bw-main input[type=checkbox]').checked"))
    await app.click("//*[contains(@class, 'bw-main')]//input[@type='checkbox']");
  await app.click("//button[normalize-space()='Start Virtual Drive']");
  const info = await until("the running drive", async () => (await app.invoke("list_webdav_drives"))[0]);
  assert.equal(info.requireAuth, false);
  await app.waitForText(info.url);
  const file = await fetchBytes(`${info.url}passwords.txt`);
  assert.equal(file.status, 200);
  assert.equal(createHash("sha256").update(file.body).digest("hex"), expected["bare.img"].files["/passwords.txt"][1]);

  await app.close();
  await until("the port to close", async () => (await fetchBytes(info.url)) === null, 5000);
  app = await desktop.open();
});

test("stages an edit, writes it out from the close guard, then closes", { skip }, async () => {
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", join(images, "bare.img"));
  await app.click(tile("passwords.txt"));
  await app.click("//*[contains(@class,'bw-drawer')]//button[normalize-space()='Edit']");
  await app.type("//textarea[contains(@class, 'bw-editor-area')]", "edited in the window");
  await app.click("//button[starts-with(normalize-space(), 'Save')]");
  await until("the staged edit", async () => (await app.invoke("get_overlay_summary"))?.changeCount === 1);

  await app.click("//button[normalize-space()='Close Source']");
  await app.waitForText("Confirm Closing Source");
  const folder = mkdtempSync(join(tmpdir(), "brackwen-apply-"));
  await app.click("//dialog[@open]//button[starts-with(normalize-space(), 'Apply')]");
  await app.answerPicker("Select Folder", folder);
  const written = join(folder, "passwords.txt");
  await until("the applied file", () => existsSync(written) && readFileSync(written, "utf8") === "edited in the window");

  await app.click("//button[normalize-space()='Close Source']");
  await app.click("//dialog[@open]//button[normalize-space()='Close Source']");
  await app.waitForText("Open Any Apple APFS Disk");
});

test("opens a dropped image, stages and previews a dropped picture, and shows a hostile name as text", { skip }, async () => {
  await desktop.drag([join(images, "bare.img")], [[1300, 800], [700, 400], [600, 300]]);
  await app.find(tile("passwords.txt"));

  const hostile = "<img src=x onerror=window.pwned=1>";
  await app.click("//button[normalize-space()='New Folder']");
  await app.type("//dialog[@open]//input", hostile);
  await app.click("//dialog[@open]//button[contains(@class, 'primary')]");
  await app.find(`//*[contains(@class, 'bw-grid-tile')][.//*[normalize-space()=${JSON.stringify(hostile)}]]`);
  assert.equal(await app.run("return window.pwned === undefined && !document.querySelector('.bw-explorer img[src=x]')"), true);

  // A picture dropped on an open source is staged into it, and previews as a picture.
  const picture = join(mkdtempSync(join(tmpdir(), "brackwen-picture-")), "dot.png");
  writeFileSync(picture, Buffer.from(PNG_1X1, "base64"));
  await desktop.drag([picture], [[1300, 800], [700, 400], [600, 300]]);
  await app.click(tile("dot.png"));
  await until("the picture's preview", () =>
    app.run("return [...document.querySelectorAll('.bw-drawer img')].some((img) => img.src.startsWith('data:image/png;base64,') && img.complete && img.naturalWidth === 1)"));

  await app.click("//button[normalize-space()='Close Source']");
  await app.click("//dialog[@open]//button[normalize-space()='Close Source']");
  await app.waitForText("Open Any Apple APFS Disk");
});

test("unlocks an encrypted volume after a wrong passphrase", { skip }, async () => {
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", join(images, "encrypted.img"));
  const passphrase = "//dialog[@open]//input[@type='password']";
  const unlock = "//dialog[@open]//button[normalize-space()='Unlock Volume']";
  await app.type(passphrase, "not the passphrase");
  await app.click(unlock);
  await app.waitForText("Incorrect passphrase or unsupported APFS keybag encryption method.");
  await app.find(passphrase);

  await app.type(passphrase, expected["encrypted.img"].passphrase);
  await app.click(unlock);
  await until("the dialog to close", async () => !(await app.run("return !!document.querySelector('dialog[open]')")));
  const summary = await app.invoke("unlock_apfs_volume", { volumeIndex: 0, passphrase: expected["encrypted.img"].passphrase });
  assert.equal(summary.volumes[0].isUnlocked, true);
});

test("browses an older snapshot", { skip }, async () => {
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", join(images, "snapshots.dmg"));
  await app.find(tile("bar.txt"));
  await app.click("//button[normalize-space()='Snapshots']");
  // Newest first: the second is the older one, from before bar.txt was written.
  const browse = "//button[normalize-space()='Browse Snapshot']";
  await app.find(browse);
  await app.click(`(${browse})[2]`);
  await app.find(tile("foo.txt"));
  assert.equal(await app.count(tile("bar.txt")), 0);
});

test("keeps language, theme and recent sources after a restart", { skip }, async () => {
  await app.click("//button[@title='Settings']");
  await app.click("//dialog[@open]//option[@value='tr']");
  await app.click("//dialog[@open]//option[@value='deep-sea-light']");
  await app.click("//dialog[@open]//button[contains(@class, 'primary')]");
  await app.close();
  app = await desktop.open();
  await app.waitForText("bare.img");
  await app.waitForText("encrypted.img");
  assert.equal(await app.run("return document.documentElement.dataset.theme"), "deep-sea-light");
  await app.find("//button[normalize-space()='Disk İmajı Aç']");
});
