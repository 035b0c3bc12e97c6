// Staged changes outlive the page that shows them, and nothing drops them without asking first.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Desktop, sleep, until } from "./harness.mjs";

const images = process.env.BRACKWEN_SAMPLE_IMAGES;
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
const guard = "//dialog[@open]";
const inGuard = (label) => `${guard}//button[normalize-space()='${label}']`;
const staged = async () => (await app.invoke("get_overlay_summary"))?.changeCount ?? 0;
const stagingFolders = () => {
  const root = join(desktop.env.TMPDIR, "brackwen-overlay");
  return existsSync(root) ? readdirSync(root) : [];
};

async function openBare() {
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", join(images, "bare.img"));
  await app.find(tile("passwords.txt"));
}

async function newFolder(name) {
  await app.click("//button[normalize-space()='New Folder']");
  await app.type("//dialog[@open]//input", name);
  await app.click("//dialog[@open]//button[contains(@class, 'primary')]");
  await app.find(tile(name));
}

async function guardText() {
  await app.find(guard);
  return app.run("return document.querySelector('dialog[open]').innerText");
}

async function noDialog() {
  await until("the dialog to close", async () => !(await app.run("return !!document.querySelector('dialog[open]')")));
}

async function closeSourceThroughGuard() {
  await app.click("//button[normalize-space()='Close Source']");
  await app.click(inGuard("Close Source"));
  await app.waitForText("Open Any Apple APFS Disk");
}

/** Whether no native picker is showing; a guard must ask before any picker opens. */
function noPicker() {
  try {
    desktop.xdotool("search", "--name", "^Open File$");
    return false;
  } catch {
    return true;
  }
}

test("a page whose process dies comes back on the open source with its staged work, and reopening asks", { skip }, async () => {
  await openBare();
  await newFolder("kept-1");
  await app.invoke("create_apfs_folder", { volumeIndex: 0, parentPath: "/", name: "kept-2" });
  const { info, token } = await app.invoke("start_webdav_drive", { volumeIndex: 0, snapshot: null, port: 0, requireAuth: true });
  const folders = stagingFolders();
  assert.equal(folders.length, 1);

  // The page's own process, as the software rasterizer's crash would end it; the window loads the page again.
  const page = Number(execFileSync("pgrep", ["-P", String(app.pid()), "-f", "WebKitWebProcess"], { encoding: "utf8" }));
  process.kill(page, "SIGKILL");
  await until("the page's process to go", async () => {
    try {
      await app.run("return 1");
      return false;
    } catch {
      return true;
    }
  });
  app = await desktop.reattach(app);
  assert.equal(app.ended(), false);

  await app.find(tile("kept-1"));
  await app.find(tile("kept-2"));
  await app.waitForText("2 staged change(s) in Safe Overlay");
  await app.screenshot(join(shots, "page-restarted.png"));

  // The drive runs on, and its password shows again: without it no client could reach the drive.
  await app.click("//button[contains(@class, 'bw-nav-btn')][span[normalize-space()='Virtual Drive & Mount']]");
  await app.click("//button[@aria-label='Reveal Token']");
  await app.waitForText(`brackwen / ${token}`);
  await app.screenshot(join(shots, "page-restarted-drive.png"));
  await app.click("//button[normalize-space()='File Explorer']");

  // The close guard knows the true count and the running drive, and offers Apply.
  await app.click("//button[normalize-space()='Close Source']");
  const closing = await guardText();
  assert.match(closing, /discard 2 pending Safe Overlay change\(s\) and stop 1 active Virtual Drive\(s\)/);
  await app.find(inGuard("Apply / Export Changes..."));
  await app.click(inGuard("Cancel"));
  await noDialog();

  // The same image again, through the picker and by a drop: each asks before anything is dropped.
  await app.click("//button[normalize-space()='Open Disk Image']");
  assert.match(await guardText(), /discard 2 pending/);
  await app.find(inGuard("Apply / Export Changes..."));
  assert.equal(noPicker(), true);
  await app.screenshot(join(shots, "reopen-asks.png"));
  await app.click(inGuard("Cancel"));
  await noDialog();
  await desktop.drag([join(images, "bare.img")], [[1300, 800], [700, 400], [600, 300]]);
  assert.match(await guardText(), /discard 2 pending/);
  await app.click(inGuard("Cancel"));
  await noDialog();

  assert.equal(await staged(), 2);
  assert.deepEqual(stagingFolders(), folders);
  assert.deepEqual((await app.invoke("list_webdav_drives")).map((drive) => drive.id), [info.id]);
  await app.find(tile("kept-1"));
  await closeSourceThroughGuard();
});

test("Discard on the staging banner asks first, and each of its choices does what it says", { skip }, async () => {
  await openBare();
  await newFolder("draft");
  const discard = "//*[contains(@class, 'bw-banner')]//button[normalize-space()='Discard']";

  await app.click(discard);
  assert.match(await guardText(), /Discarding drops 1 pending Safe Overlay change\(s\)/);
  await app.find(inGuard("Apply / Export Changes..."));
  await app.screenshot(join(shots, "discard-asks.png"));
  await app.click(inGuard("Cancel"));
  await noDialog();
  await sleep(300);
  assert.equal(await staged(), 1);
  await app.find(tile("draft"));

  await app.click(discard);
  await app.click(inGuard("Discard"));
  await until("the staged change to go", async () => (await staged()) === 0);
  await until("the folder to go", async () => (await app.count(tile("draft"))) === 0);
  await app.click("//button[normalize-space()='Close Source']");
  await app.waitForText("Open Any Apple APFS Disk");
});

test("a dropped folder stages its file and the toast names the link and the FIFO that it left out", { skip }, async () => {
  await openBare();
  const folder = join(mkdtempSync(join(tmpdir(), "brackwen-drop-")), "mixed");
  mkdirSync(folder);
  writeFileSync(join(folder, "kept.txt"), "kept");
  symlinkSync("kept.txt", join(folder, "link"));
  execFileSync("mkfifo", [join(folder, "fifo")]);

  await desktop.drag([folder], [[1300, 800], [700, 400], [600, 300]]);
  const toast = "//*[contains(@class, 'bw-toast') and contains(@class, 'warning')]";
  await app.find(toast);
  const text = await app.run(`return document.evaluate(${JSON.stringify(toast)}, document, null, 9, null).singleNodeValue.innerText`);
  assert.match(text, /^1 öğe .*eklendi; 2 öğe atlandı: /);
  assert.match(text, /Skipped link: mixed\/link/);
  assert.match(text, /Skipped FIFO or socket: mixed\/fifo/);
  const summary = await app.invoke("get_overlay_summary");
  assert.deepEqual(summary.changes.map((change) => `${change.path} ${change.action}`), ["/mixed mkdir", "/mixed/kept.txt added"]);
  await closeSourceThroughGuard();
});
