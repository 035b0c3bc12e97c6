// The window never waits on another program or on a long copy: a GVfs that never answers, a discard during an import.
import assert from "node:assert/strict";
import {
  chmodSync,
  closeSync,
  existsSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  writeFileSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { Desktop, sleep, until } from "./harness.mjs";

const images = process.env.BRACKWEN_SAMPLE_IMAGES;
const skip = images ? false : "needs the sample images (BRACKWEN_SAMPLE_IMAGES)";

// A gio whose mounts succeed and whose unmounts never end, as with a stuck bus; each unmount writes its pid.
const tools = mkdtempSync(join(tmpdir(), "brackwen-stuck-gio-"));
const unmounts = join(tools, "unmounts");
writeFileSync(
  join(tools, "gio"),
  `#!/bin/sh
if [ "$1" = mount ] && [ "$2" = -u ]; then echo $$ >> "${unmounts}"; exec sleep 600; fi
cat > /dev/null
exit 0
`,
);
chmodSync(join(tools, "gio"), 0o755);

// The staged copies and the import's source in memory: a disk that flushes a large copy could stall any process of the
// window, and the page's answers would measure the disk rather than the back end.
const memory = existsSync("/dev/shm") ? mkdtempSync("/dev/shm/brackwen-no-freeze-") : mkdtempSync(join(tmpdir(), "brackwen-no-freeze-"));

let desktop;
let app;

before(async () => {
  desktop = await Desktop.start({ PATH: `${tools}:${process.env.PATH}`, TMPDIR: memory });
  app = await desktop.open();
});

after(async () => {
  await app?.close();
  await desktop?.stop();
  rmSync(memory, { recursive: true, force: true });
  rmSync(tools, { recursive: true, force: true });
});

/** The answer of a call and how long the page waited for it. */
async function timed(command, args = {}) {
  return app.call(`const start = performance.now();
    let answer;
    try {
      answer = { value: await bridge.invoke(args[0], args[1]) };
    } catch (error) {
      answer = { failed: String(error) };
    }
    return { ...answer, ms: performance.now() - start };`, command, args);
}

const running = (pid) => {
  try {
    return !readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "").startsWith("Z");
  } catch {
    return false;
  }
};

test("with a gio that never ends, stopping a drive or closing its source answers at once and the unmount ends in time", { skip }, async () => {
  for (const stop of ["stop_webdav_drive", "close_apfs_source"]) {
    await app.invoke("open_apfs_source", { path: join(images, "bare.img"), partitionIndex: null });
    const { info } = await app.invoke("start_webdav_drive", { volumeIndex: 0, snapshot: null, port: 0, requireAuth: false });
    await app.invoke("attach_webdav_os", { url: info.url, driveOrMountpoint: null, username: null, token: null });
    const before = existsSync(unmounts) ? readFileSync(unmounts, "utf8").trim().split("\n").length : 0;

    const stopped = await timed(stop, stop === "stop_webdav_drive" ? { id: info.id } : {});
    assert.equal(stopped.failed, undefined);
    assert.ok(stopped.ms < 1000, `${stop} took ${stopped.ms} ms`);
    const pid = await until("the unmount", () => {
      const pids = existsSync(unmounts) ? readFileSync(unmounts, "utf8").trim().split("\n") : [];
      return pids.length > before ? pids[before] : null;
    });
    // While the unmount hangs, the page is answered as ever.
    for (let i = 0; i < 5; i++) {
      const answered = await timed("list_webdav_drives");
      assert.deepEqual(answered.value, []);
      assert.ok(answered.ms < 1000, `the page waited ${answered.ms} ms while gio hung`);
      await sleep(200);
    }
    // Ended at its time limit, ten seconds.
    await until("the stuck unmount to be ended", () => !running(pid), 15000);
  }
});

const kLarge = 2 * 1024 * 1024 * 1024;

test("a discard during a large import is refused at once, and the import ends whole", { skip }, async () => {
  const large = join(memory, "large.bin");
  // Written whole: a hole, or space only allocated, is passed over by the copy at once, and the import must take a while.
  const chunk = Buffer.alloc(64 * 1024 * 1024, 0x5a);
  const file = openSync(large, "w");
  for (let written = 0; written < kLarge; written += chunk.length) writeSync(file, chunk);
  closeSync(file);
  await app.invoke("open_apfs_source", { path: join(images, "bare.img"), partitionIndex: null });
  await app.invoke("create_apfs_folder", { volumeIndex: 0, parentPath: "/", name: "before" });
  const imported = await app.begin(`return await bridge.invoke("import_files_to_apfs",
    { volumeIndex: 0, destDir: "/", hostPaths: [args[0]] });`, large);
  const importing = () => app.run("return window.__outcomes[window.__outcomes.length - 1] === null");
  // Each answer that comes while the import runs shows that nothing waited for its end: a discard that waited would
  // come after it, and succeed.
  const during = [];
  let cleared = false;
  while (await importing()) {
    const discard = await timed("clear_overlay");
    // Only once the import has ended, which may be just after the page looked.
    cleared = discard.failed === undefined;
    if (cleared) break;
    const summary = await timed("get_overlay_summary");
    if (await importing()) during.push({ discard, summary });
  }
  assert.equal((await imported()).count, 1);
  assert.ok(during.length >= 3, `only ${during.length} answers came while the import ran`);
  for (const { discard, summary } of during) {
    assert.match(discard.failed, /^Changes are being copied right now\./);
    assert.ok(discard.ms < 1000 && summary.ms < 1000, `the page waited ${discard.ms} and ${summary.ms} ms`);
    // The state of the last change that ended.
    assert.deepEqual(summary.value.changes.map((change) => change.path), ["/before"]);
  }
  const { changes } = await app.invoke("get_overlay_summary");
  const whole = [["/before", 0], ["/large.bin", kLarge]];
  assert.deepEqual(changes.map((change) => [change.path, change.sizeBytes]), cleared ? [] : whole);
  await app.invoke("clear_overlay");
  assert.deepEqual((await app.invoke("get_overlay_summary")).changes, []);
  await app.invoke("close_apfs_source");
});
