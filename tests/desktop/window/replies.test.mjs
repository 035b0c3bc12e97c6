// Answers that outlive their moment: a call answered after the window's script engine has been idle, after the page
// that asked has reloaded or gone elsewhere, and the apply flow that once ended the window, again and again.
// BRACKWEN_STRESS_ROUNDS sets how often each runs (a few by default).
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Desktop, sleep, until } from "./harness.mjs";

const images = process.env.BRACKWEN_SAMPLE_IMAGES;
const skip = images ? false : "needs the sample images (BRACKWEN_SAMPLE_IMAGES)";
const rounds = Number(process.env.BRACKWEN_STRESS_ROUNDS ?? 2);
// WebKit renews the context that it reads answers through once no call has come for ten seconds.
const idleGap = 12000;

let desktop;
let app;

before(async () => {
  desktop = await Desktop.start();
  app = await desktop.open();
});

after(async () => {
  if (pageCrashes > 0) console.log(`# the page's process ended ${pageCrashes} time(s); the window outlived each`);
  await app?.close();
  await desktop?.stop();
});

function assertAlive(what) {
  assert.equal(app.ended(), false, `the window ended ${what}\nLast lines of ${desktop.log}:\n${desktop.logTail()}`);
}

let pageCrashes = 0;

/**
 * Runs one round. WebKit's renderer may end the page's own process on its own, which ends the driver's session but
 * must not end the window: then the round runs again on the page that the window brings back.
 */
async function round(what, body) {
  try {
    await body();
  } catch (error) {
    if (!/page crash/.test(error.message)) throw error;
    assertAlive(`when the page's process ended ${what}`);
    pageCrashes += 1;
    app = await desktop.reattach(app);
    await body();
  }
}

async function answerPickerAfter(title, path, delayMs) {
  await until(`the picker ${title}`, () => {
    try {
      return desktop.xdotool("search", "--name", `^${title}$`);
    } catch {
      return null;
    }
  });
  await sleep(delayMs);
  await app.answerPicker(title, path);
}

/** Starts `count` rounds of quick calls in the page without waiting for them. */
const burst = (count) =>
  app.run(`const bridge = window.__BRACKWEN_BRIDGE__;
    for (let i = 0; i < arguments[0]; i++) {
      bridge.invoke("get_app_info").catch(() => {});
      bridge.invoke("list_webdav_drives").catch(() => {});
      bridge.invoke("get_overlay_summary").catch(() => {});
    }
    return true;`, count);

const pageReady = () =>
  until("the page", () => app.run("return document.readyState === 'complete' && !!window.__BRACKWEN_BRIDGE__"), 30000);

test("an answer that comes after the window's script engine was idle keeps the window", async () => {
  for (let n = 0; n < rounds; n++) {
    await round(`in round ${n} of a late answer`, async () => {
      const picked = await app.begin("return await bridge.openDialog({ title: 'Slow answer' });");
      await answerPickerAfter("Slow answer", null, idleGap);
      assert.equal(await picked(), null);
      await burst(100);
      assert.equal((await app.invoke("get_app_info")).version.length > 0, true);
    });
    assertAlive(`after round ${n} of a late answer`);
  }
});

test("calls in flight while the page reloads or goes elsewhere leave the window answering the next page", { skip }, async () => {
  const host = mkdtempSync(join(tmpdir(), "brackwen-replies-"));
  const big = join(host, "big.bin");
  writeFileSync(big, Buffer.alloc(64 * 1024 * 1024, 7));
  await app.invoke("open_apfs_source", { path: join(images, "bare.img"), partitionIndex: null });
  for (let n = 0; n < 2 * rounds; n++) {
    const leave = n % 2 === 0 ? "location.reload()" : "location.href = 'brackwen://app/?again=' + Date.now()";
    await round(`in round ${n} of a page that went`, async () => {
      await app.run(`const bridge = window.__BRACKWEN_BRIDGE__;
        for (let i = 0; i < 20; i++) bridge.invoke("list_apfs_dir", { volumeIndex: 0, path: "/", snapshot: null }).catch(() => {});
        bridge.invoke("import_files_to_apfs", { volumeIndex: 0, destDir: "/", hostPaths: [arguments[0]] }).catch(() => {});
        setTimeout(() => { ${leave}; }, 0);
        return true;`, big);
      await sleep(300);
      await pageReady();
      // The old page's answers went nowhere, and the new page's own are answered.
      const listing = await app.invoke("list_apfs_dir", { volumeIndex: 0, path: "/", snapshot: null });
      assert.ok(JSON.stringify(listing).includes("passwords.txt"));
      await until("the import", async () => (await app.invoke("get_overlay_summary"))?.changes.length > 0);
      await app.invoke("clear_overlay");
    });
    assertAlive(`after round ${n} of a page that went`);
  }
  await app.invoke("close_apfs_source");
});

/** Eleven changes of every kind, as a user stages them on the sample image. */
async function stageElevenChanges(host) {
  const at = { volumeIndex: 0 };
  await app.invoke("create_apfs_folder", { ...at, parentPath: "/", name: "new_folder" });
  await app.invoke("create_apfs_folder", { ...at, parentPath: "/new_folder", name: "inner" });
  await app.invoke("save_apfs_text_file", { ...at, path: "/new_folder/new.txt", content: "new\n", createNew: true });
  await app.invoke("save_apfs_text_file", { ...at, path: "/passwords.txt", content: "edited\n" });
  await app.invoke("rename_apfs_entry", { ...at, oldPath: "/a_directory/a_file", newName: "renamed_file" });
  await app.invoke("transfer_apfs_entries", { ...at, sources: ["/a_directory/another_file"], destDir: "/new_folder", mode: "move" });
  await app.invoke("transfer_apfs_entries", { ...at, sources: ["/passwords.txt"], destDir: "/new_folder/inner", mode: "copy" });
  await app.invoke("delete_apfs_entry", { ...at, path: "/a_directory/a_resourcefork" });
  for (const name of ["one.txt", "two.txt", "three.txt"]) {
    writeFileSync(join(host, name), `${name}\n`);
    await app.invoke("import_files_to_apfs", { ...at, destDir: "/new_folder", hostPaths: [join(host, name)] });
  }
  const { changes } = await app.invoke("get_overlay_summary");
  assert.equal(changes.length >= 11, true, JSON.stringify(changes));
  return changes.filter((change) => change.action !== "deleted").length;
}

test("the apply flow with a drive started, attached and stopped, and eleven changes, never ends the window", { skip }, async () => {
  for (let n = 0; n < rounds; n++) {
    await round(`in round ${n} of the apply flow`, async () => {
      const host = mkdtempSync(join(tmpdir(), "brackwen-apply-flow-"));
      await app.invoke("open_apfs_source", { path: join(images, "bare.img"), partitionIndex: null });
      const { info } = await app.invoke("start_webdav_drive", { volumeIndex: 0, snapshot: null, port: 0, requireAuth: false });
      await app.invoke("attach_webdav_os", { url: info.url, driveOrMountpoint: null, username: null, token: null });
      await app.invoke("stop_webdav_drive", { id: info.id });
      const written = await stageElevenChanges(host);

      // As the page's Apply does it: the folder picker, then the apply into the folder chosen.
      const destination = mkdtempSync(join(tmpdir(), "brackwen-applied-"));
      const applied = await app.begin(`const folder = await bridge.openDialog({ directory: true, title: "Select Folder" });
        return await bridge.invoke("apply_overlay_to_dir", { destDir: folder });`);
      // A person takes a while to choose the folder: long enough for the script engine to go idle.
      await answerPickerAfter("Select Folder", destination, idleGap);
      assert.equal(await applied(), written);
      assert.equal(readFileSync(join(destination, "new_folder", "new.txt"), "utf8"), "new\n");
      assert.equal(readFileSync(join(destination, "new_folder", "inner", "passwords.txt"), "utf8"), "edited\n");
      await app.invoke("clear_overlay");
      await app.invoke("close_apfs_source");
    });
    assertAlive(`in round ${n} of the apply flow`);
  }
});
