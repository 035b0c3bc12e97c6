// What stands between the user's work and its loss: new files, the staging folder, the close request, pickers.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Desktop, pixelAt, sleep, until } from "./harness.mjs";

const images = process.env.BRACKWEN_SAMPLE_IMAGES;
const skip = images ? false : "needs the sample images (BRACKWEN_SAMPLE_IMAGES)";

let desktop;
let app;

before(async () => {
  desktop = await Desktop.start();
  app = await desktop.open();
});

after(async () => {
  await app?.close();
  await desktop?.stop();
});

const tile = (name) => `//*[contains(@class, 'bw-grid-tile')][.//*[normalize-space()='${name}']]`;

async function closeSource() {
  await app.click("//button[normalize-space()='Close Source']");
  if (await app.run("return !!document.querySelector('dialog[open]')"))
    await app.click("//dialog[@open]//button[normalize-space()='Close Source']");
  await app.waitForText("Open Any Apple APFS Disk");
}

test("a new file never replaces an entry that the listing does not show, even one that cannot be read", async () => {
  const folder = mkdtempSync(join(tmpdir(), "brackwen-host-"));
  writeFileSync(join(folder, "shown.txt"), "shown");
  await app.click("//button[@title='Open .sparsebundle']");
  await app.answerPicker("Select Folder", folder);
  await app.find(tile("shown.txt"));

  // Written behind the page's back, after the listing.
  const hidden = join(folder, "later.txt");
  writeFileSync(hidden, "the only copy");
  chmodSync(hidden, 0);
  await app.click("//button[normalize-space()='New File']");
  await app.type("//dialog[@open]//input", "later.txt");
  await app.click("//dialog[@open]//button[contains(@class, 'primary')]");
  await app.waitForText("'later.txt' adında bir öğe zaten var.");
  chmodSync(hidden, 0o600);
  assert.equal(readFileSync(hidden, "utf8"), "the only copy");
  await app.click("//dialog[@open]//button[normalize-space()='Cancel']");
  await closeSource();
});

test("a new file on a disk image is refused by the back end over any entry", { skip }, async () => {
  await app.invoke("open_apfs_source", { path: join(images, "bare.img"), partitionIndex: null });
  const before = await app.invoke("preview_apfs_file", {
    volumeIndex: 0, path: "/passwords.txt", snapshot: null, offset: 0, maxBytes: null,
  });
  for (const path of ["/passwords.txt", "/a_directory"]) {
    await assert.rejects(
      app.invoke("save_apfs_text_file", { volumeIndex: 0, path, content: "", createNew: true }),
      { message: `'${path.slice(1)}' adında bir öğe zaten var.` },
    );
  }
  const afterward = await app.invoke("preview_apfs_file", {
    volumeIndex: 0, path: "/passwords.txt", snapshot: null, offset: 0, maxBytes: null,
  });
  assert.equal(afterward.text, before.text);
  assert.equal((await app.invoke("get_overlay_summary")).changeCount, 0);
  await app.invoke("close_apfs_source");
});

test("a staging folder that an ended run left behind is gone once the next image is open", { skip }, async () => {
  const root = join(desktop.env.TMPDIR, "brackwen-overlay");
  const abandoned = join(root, `ABANDONED-${spawnSync("true").pid}`);
  mkdirSync(abandoned, { recursive: true, mode: 0o700 });
  chmodSync(root, 0o700);
  writeFileSync(join(abandoned, "copy.txt"), "plain text of a killed run");
  await app.invoke("open_apfs_source", { path: join(images, "bare.img"), partitionIndex: null });
  assert.equal(existsSync(abandoned), false);
  await app.invoke("close_apfs_source");
});

test("a wrong passphrase shows its toast above the unlock dialog's backdrop", { skip }, async () => {
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", join(images, "encrypted.img"));
  await app.type("//dialog[@open]//input[@type='password']", "not the passphrase");
  await app.click("//dialog[@open]//button[normalize-space()='Unlock Volume']");
  const text = "Incorrect passphrase or unsupported APFS keybag encryption method.";
  await app.waitForText(text);
  // The toast's own colour is drawn beside its text, not darkened and blurred by the backdrop over the page.
  const toast = await app.run(`const toast = [...document.querySelectorAll('.bw-toast')].find((t) => t.textContent === arguments[0]);
    const box = toast.getBoundingClientRect();
    return { x: Math.round(box.left + 5), y: Math.round(box.top + box.height / 2), dialog: !!document.querySelector('dialog[open]'),
             colour: getComputedStyle(toast).backgroundColor.match(/\\d+/g).slice(0, 3).map(Number) };`, text);
  assert.equal(toast.dialog, true);
  // The toast fades in: on a busy machine the first frames can still show the backdrop where it will stand.
  const shot = join(process.env.BRACKWEN_SCREENSHOTS ?? tmpdir(), "wrong-passphrase.png");
  let drawn;
  const readable = async () => {
    drawn = pixelAt(await app.screenshot(shot), toast.x, toast.y);
    return drawn.every((value, i) => Math.abs(value - toast.colour[i]) <= 4);
  };
  await until("the toast to be drawn", readable, 5000).catch(() => {});
  assert.ok(drawn.every((value, i) => Math.abs(value - toast.colour[i]) <= 4), `drawn ${drawn}, toast ${toast.colour}`);
  await app.click("//dialog[@open]//button[normalize-space()='Cancel']");
  await closeSource();
});

test("Shift with the command key and the full stop shows hidden entries on a US layout", { skip }, async () => {
  await app.click("//button[normalize-space()='Open Disk Image']");
  await app.answerPicker("Open File", join(images, "bare.img"));
  await app.find(tile("passwords.txt"));
  const hidden = await app.run("return localStorage.getItem('brackwen.showHidden')");
  await app.click(tile("passwords.txt"));
  // The X server's keyboard is a US one: this chord gives the key ">", not ".".
  desktop.xdotool("windowfocus", "--sync", app.window());
  desktop.xdotool("key", "ctrl+shift+period");
  await app.find(tile(".fseventsd"));
  assert.notEqual(await app.run("return localStorage.getItem('brackwen.showHidden')"), hidden);
  desktop.xdotool("key", "ctrl+shift+period");
  await until("the hidden entries to go", async () => (await app.count(tile(".fseventsd"))) === 0);
  await closeSource();
});

test("select boxes take the theme's input colours", async () => {
  await app.click("//button[@title='Settings']");
  const colours = await app.run(`const select = document.querySelector('dialog[open] select');
    const probe = document.createElement('input');
    probe.className = 'bw-input';
    select.after(probe);
    const [a, b] = [getComputedStyle(select), getComputedStyle(probe)];
    const seen = { select: [a.backgroundColor, a.color, a.appearance], input: [b.backgroundColor, b.color] };
    probe.remove();
    const box = select.getBoundingClientRect();
    return { ...seen, x: Math.round(box.left + 4), y: Math.round(box.top + box.height / 2) };`);
  assert.deepEqual(colours.select.slice(0, 2), colours.input);
  assert.equal(colours.select[2], "none");
  // As drawn, too: the toolkit's own painting would ignore the style. A busy machine can hand out a screenshot of a
  // frame from before the dialog, so the frames are read until one shows it.
  const wanted = colours.input[0].match(/\d+/g).slice(0, 3).map(Number);
  let drawn;
  const painted = async () => {
    drawn = pixelAt(await app.screenshot(), colours.x, colours.y);
    return drawn.every((value, i) => Math.abs(value - wanted[i]) <= 4);
  };
  try {
    await until("the select box to be drawn", painted, 5000).catch(() => {});
    assert.ok(drawn.every((value, i) => Math.abs(value - wanted[i]) <= 4), `drawn ${drawn}, input ${wanted}`);
  } finally {
    // The tests after this one need the window without the dialog, whatever this one found.
    await app.click("//dialog[@open]//button[contains(@class, 'primary')]");
  }
});

test("a close request keeps the window while work is staged, and each of the guard's choices does what it says", { skip }, async () => {
  const stageFolder = async (name) => {
    await app.click("//button[normalize-space()='Open Disk Image']");
    await app.answerPicker("Open File", join(images, "bare.img"));
    await app.click("//button[normalize-space()='New Folder']");
    await app.type("//dialog[@open]//input", name);
    await app.click("//dialog[@open]//button[contains(@class, 'primary')]");
    await app.find(tile(name));
  };
  const staging = join(desktop.env.TMPDIR, "brackwen-overlay");
  const stagingFolders = () => (existsSync(staging) ? readdirSync(staging) : []);
  const reopen = async () => {
    await until("the application to end", () => app.ended(), 10000);
    await app.close();
    app = await desktop.open();
  };

  await stageFolder("kept");
  app.requestClose();
  await app.waitForText("Confirm Closing Source");
  await sleep(500);
  assert.equal(app.ended(), false);
  await app.click("//dialog[@open]//button[normalize-space()='Cancel']");
  await app.find(tile("kept"));

  // Apply writes the changes out, then the window closes.
  app.requestClose();
  await app.click("//dialog[@open]//button[starts-with(normalize-space(), 'Apply')]");
  const folder = mkdtempSync(join(tmpdir(), "brackwen-apply-"));
  await app.answerPicker("Select Folder", folder);
  await reopen();
  assert.equal(existsSync(join(folder, "kept")), true);
  assert.deepEqual(stagingFolders(), []);

  // Close throws the changes away, with their copies.
  await stageFolder("dropped");
  app.requestClose();
  // The driver may lose the window before it hears that the click was done.
  await app.click("//dialog[@open]//button[normalize-space()='Close']").catch(() => {});
  await reopen();
  assert.deepEqual(stagingFolders(), []);

  // With nothing staged and no drive, at once.
  app.requestClose();
  await reopen();
});

test("a drive that we attached through GVfs is detached when it stops", { skip }, async () => {
  const mounts = () => execFileSync("gio", ["mount", "-l"], { env: desktop.env, encoding: "utf8", stdio: "pipe" });
  await app.invoke("open_apfs_source", { path: join(images, "bare.img"), partitionIndex: null });
  // Stopped by itself, and with the source that it serves.
  for (const stop of ["stop_webdav_drive", "close_apfs_source"]) {
    const { info } = await app.invoke("start_webdav_drive", { volumeIndex: 0, snapshot: null, port: 0, requireAuth: false });
    const attached = await app.invoke("attach_webdav_os", { url: info.url, driveOrMountpoint: null, username: null, token: null });
    assert.match(mounts(), new RegExp(`127\\.0\\.0\\.1:${info.port}`));
    await app.invoke(stop, stop === "stop_webdav_drive" ? { id: info.id } : {});
    // The detach follows the answer, within the time limit of gio.
    await until(`${stop} to detach ${attached.target}`, () => !new RegExp(`127\\.0\\.0\\.1:${info.port}`).test(mounts()), 15000);
  }
});

test("a native picker takes the window's clicks away until it answers", async () => {
  await app.run("window.clicks = 0; document.addEventListener('click', () => window.clicks++, true)");
  const settings = "//button[@title='Settings']";
  const box = await app.run(`const box = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue
    .getBoundingClientRect(); return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`, settings);
  const picked = await app.begin("return await bridge.openDialog({ multiple: false, directory: false });");
  await until("the picker", () => {
    try {
      return desktop.xdotool("search", "--name", "^Open File$");
    } catch {
      return null;
    }
  });
  // Both a pointer on the window and the driver's own click.
  desktop.xdotool("mousemove", "--window", app.window(), String(box.x), String(box.y));
  desktop.xdotool("click", "1");
  await app.click(settings).catch(() => {});
  await sleep(300);
  assert.deepEqual(await app.run("return [window.clicks, !!document.querySelector('dialog[open]')]"), [0, false]);

  await app.answerPicker("Open File", null);
  assert.equal(await picked(), null);
  await app.click(settings);
  await app.find("//dialog[@open]");
  assert.equal(await app.run("return window.clicks"), 1);
  await app.click("//dialog[@open]//button[contains(@class, 'primary')]");
});
