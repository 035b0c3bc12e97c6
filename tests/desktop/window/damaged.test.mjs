// A damaged disk says what is wrong with it before anything on it is shown.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Desktop } from "./harness.mjs";

const images = process.env.BRACKWEN_SAMPLE_IMAGES;
const skip = images ? false : "needs the sample images (BRACKWEN_SAMPLE_IMAGES)";
const shots = process.env.BRACKWEN_SCREENSHOTS ?? tmpdir();

let desktop;
let app;
let folder;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(join(tmpdir(), "brackwen-carving-"));
  desktop = await Desktop.start();
  app = await desktop.open();
});

after(async () => {
  await app?.close();
  await desktop?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("a carving whose newest checkpoint is past its end opens at the older one, and the page says so", { skip }, async () => {
  // The first blocks of the disk: the newest checkpoint's objects lie past them.
  const carving = join(folder, "carving.img");
  writeFileSync(carving, readFileSync(join(images, "bare.img")).subarray(0, 422_618));
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", carving);

  // Every tab reads the same source, so each says so above what it shows.
  const banner = "//*[contains(@class, 'bw-banner')][@role='alert']";
  for (const tab of ["File Explorer", "Virtual Drive & Mount", "Snapshots", "Disks & Partitions", "Storage Map", "Integrity Audit"]) {
    await app.click(`//button[normalize-space()='${tab}']`);
    await app.find(`${banner}[contains(., 'carving.img is not shown as it was last written:')]`);
    await app.find(`${banner}[contains(., 'The source is cut short: it holds 422618 bytes of a container of 4153344 bytes')]`);
    await app.find(`${banner}[contains(., 'Showing transaction 2, an older checkpoint: the newest, transaction 4, could not be read whole')]`);
  }
  await app.click("//button[normalize-space()='Storage Map']");
  await app.click("//button[normalize-space()='Analyze Storage']");
  await app.waitForText("Files: ");
  await app.screenshot(join(shots, "cut-short-storage-map.png"));

  await app.click("//button[normalize-space()='Disks & Partitions']");
  const box = (xid) => `//*[contains(@class, 'bw-cmd-box')][.//*[starts-with(normalize-space(), 'XID #${xid} ')]]`;
  await app.find(`${box(2)}//*[normalize-space()='Shown · older']`);
  await app.find(`${box(4)}//*[normalize-space()='Newest · unreadable']`);
  assert.equal(await app.count("//*[contains(@class, 'bw-pill')][normalize-space()='Latest']"), 0);
});
