// The window itself: its page and policy, the bridge, grants, pickers, storage, drives at exit, and idleness.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Desktop, cpuTicks, sleep, until } from "./harness.mjs";

// A small image written by macOS; the tests that serve it skip without the sample images.
const images = process.env.BRACKWEN_SAMPLE_IMAGES;
const sample = images ? join(images, "bare.img") : null;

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

function portAnswers(port) {
  return new Promise((resolve) => {
    const probe = request({ host: "127.0.0.1", port, method: "OPTIONS", path: "/" }, (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    probe.on("error", () => resolve(null));
    probe.end();
  });
}

test("the window opens at its size, with its title, and keeps its minimum", async () => {
  const window = app.window();
  assert.match(desktop.xdotool("getwindowgeometry", window), /Geometry: 1340x860/);
  desktop.xdotool("windowsize", window, "400", "300");
  await sleep(300);
  assert.match(desktop.xdotool("getwindowgeometry", window), /Geometry: 920x580/);
  desktop.xdotool("windowsize", window, "1340", "860");
  assert.equal(await app.run("return location.href"), "brackwen://app/index.html");
});

test("the policy lets only the page's own script and nonced style run", async () => {
  const outcome = await app.call(`
    const background = getComputedStyle(document.body).backgroundColor;
    const script = document.createElement("script");
    script.textContent = "window.injected = true";
    document.head.append(script);
    const style = document.createElement("style");
    style.textContent = "body { background: rgb(255, 0, 0) }";
    document.head.append(style);
    const image = new Image();
    const loaded = new Promise((resolve) => { image.onload = () => resolve(true); image.onerror = () => resolve(false); });
    image.src = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
    const outside = await fetch("http://127.0.0.1:9/").then(() => "fetched", () => "refused");
    return { injected: window.injected === true,
             styled: getComputedStyle(document.body).backgroundColor !== background, image: await loaded, outside };`);
  assert.deepEqual(outcome, { injected: false, styled: false, image: true, outside: "refused" });
});

test("the page reaches the back end, and only the granted window commands", async () => {
  const info = await app.invoke("get_app_info");
  assert.equal(info.version, "1.3.1");
  await assert.rejects(app.invoke("no_such_command"), /^Error: Command no_such_command not found$/);
  await assert.rejects(app.invoke("plugin:dialog|message"), /Command plugin:dialog\|message not allowed by ACL/);
  await assert.rejects(app.invoke("plugin:window|set_title"), /Command plugin:window\|set_title not found/);
  // Message boxes are not granted: an alert shows nothing and a confirm is declined, neither holds the page up.
  assert.equal(await app.run("alert('shown?'); return confirm('confirmed?')"), false);
});

test("the native open picker answers the chosen file, and null when cancelled", async () => {
  const folder = mkdtempSync(join(tmpdir(), "brackwen-pick-"));
  const image = join(folder, "disk.dmg");
  writeFileSync(image, "");
  const picked = await app.begin(`return await bridge.openDialog({ multiple: false, directory: false,
    filters: [{ name: "APFS Disk Images", extensions: ["dmg", "img"] }] });`);
  await app.answerPicker("Open File", image);
  assert.equal(await picked(), image);

  const cancelled = await app.begin("return await bridge.openDialog({ multiple: true, directory: true });");
  await app.answerPicker("Select Folder", null);
  assert.equal(await cancelled(), null);
});

test("files dragged from another application arrive as drag events with their host paths", async () => {
  await app.run(`window.dragEvents = [];
    for (const name of ["drag-enter", "drag-over", "drag-leave", "drag-drop"])
      window.__BRACKWEN_BRIDGE__.listen("brackwen://" + name, (event) => window.dragEvents.push([name, event.payload]));`);
  const file = join(mkdtempSync(join(tmpdir(), "brackwen-drop-")), "a <b> disk.dmg");
  writeFileSync(file, "");
  await desktop.drag([file], [[1300, 800], [700, 400], [600, 300]]);
  // How many drag-over events come between depends on the pointer's pace.
  const seen = async () => (await app.run("return window.dragEvents")).filter(([name]) => name !== "drag-over");
  const dropped = await seen();
  assert.deepEqual(dropped.map(([name]) => name), ["drag-enter", "drag-drop"]);
  assert.deepEqual(dropped[0][1].paths, [file]);
  assert.deepEqual(dropped[1][1].paths, [file]);

  // Out again, and let go over the other application.
  await desktop.drag([file], [[1300, 800], [700, 400], [1500, 980]]);
  assert.deepEqual((await seen()).slice(2).map(([name]) => name), ["drag-enter", "drag-leave"]);
});

test("the idle application uses no CPU", async () => {
  await sleep(1000);
  const pid = app.pid();
  const before = cpuTicks(pid);
  await sleep(3000);
  assert.ok(cpuTicks(pid) - before <= 2, "the idle window kept the processor busy");
});

test("local storage outlives a restart, and closing the window closes every drive's port", { skip: !sample }, async () => {
  await app.run("localStorage.setItem('brackwen.language', 'en')");
  await app.invoke("open_apfs_source", { path: sample, partitionIndex: null });
  const started = await app.invoke("start_webdav_drive", { volumeIndex: 0, snapshot: null, port: 0, requireAuth: false });
  const port = started.info.port;
  assert.equal(await portAnswers(port), 200);

  await app.close();
  await until("the port to close", async () => (await portAnswers(port)) === null, 5000);

  app = await desktop.open();
  assert.equal(await app.run("return localStorage.getItem('brackwen.language')"), "en");
});

test("SIGTERM stops the drives and ends the application", { skip: !sample }, async () => {
  await app.invoke("open_apfs_source", { path: sample, partitionIndex: null });
  const { info } = await app.invoke("start_webdav_drive", { volumeIndex: 0, snapshot: null, port: 0, requireAuth: false });
  assert.equal(await portAnswers(info.port), 200);
  const pid = app.pid();
  process.kill(pid, "SIGTERM");
  await until("the application to end", () => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, 5000);
  assert.equal(await portAnswers(info.port), null);
  await app.close();
  app = await desktop.open();
});
