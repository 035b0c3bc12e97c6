// A new user's way through the application, on the real window over the real back end.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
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
  assert.match(await app.text(), /a_file/);
});

test("previews a text file in the inspector", { skip }, async () => {
  await app.click(tile("a_file"));
  const preview = await app.invoke("preview_apfs_file", {
    volumeIndex: 0, path: "/a_directory/a_file", snapshot: null, offset: 0, maxBytes: null,
  });
  assert.equal(preview.kind, "text");
  await app.waitForText(preview.text.trim().split("\n")[0]);
});

test("serves the volume as a drive until the window closes", { skip }, async () => {
  const { info } = await app.invoke("start_webdav_drive", { volumeIndex: 0, snapshot: null, port: 0, requireAuth: false });
  const file = await fetchBytes(`${info.url}passwords.txt`);
  assert.equal(file.status, 200);
  assert.equal(createHash("sha256").update(file.body).digest("hex"), expected["bare.img"].files["/passwords.txt"][1]);

  await app.close();
  await until("the port to close", async () => (await fetchBytes(info.url)) === null, 5000);
  app = await desktop.open();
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

test("keeps the recent sources after a restart", { skip }, async () => {
  await app.close();
  app = await desktop.open();
  await app.waitForText("bare.img");
  await app.waitForText("encrypted.img");
});
