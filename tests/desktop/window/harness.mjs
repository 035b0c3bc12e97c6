// Runs the real window under a private X server and drives it through the web driver, as a person would.
import { spawn, execFileSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { inflateSync } from "node:zlib";
import { join, resolve } from "node:path";

const executable = resolve(process.env.BRACKWEN_AUTOMATION ?? "build/release/bin/brackwen-automation");
const dragSource = resolve(process.env.BRACKWEN_DRAG_SOURCE ?? "build/release/bin/window_drag_source");
const closeRequest = resolve(process.env.BRACKWEN_CLOSE_REQUEST ?? "build/release/bin/window_close_request");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

async function until(what, probe, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** Reads one line that a child writes on the given stream, or fails when it ends first. */
function firstLine(child, stream, what) {
  return new Promise((resolve, reject) => {
    let text = "";
    stream.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
    child.on("exit", () => reject(new Error(`${what} did not start`)));
    setTimeout(() => reject(new Error(`${what} did not start in time`)), 20000).unref();
  });
}

/**
 * An X server, a session bus and a web driver, all private to one test file. Each is a direct child, ended by its
 * process id; none keeps the test runner alive if a test goes wrong.
 */
export class Desktop {
  /** `environment` adds to or replaces variables of what the driver and the application run with. */
  static async start(environment = {}) {
    const desktop = new Desktop();
    try {
      await desktop.#start(environment);
    } catch (error) {
      await desktop.stop();
      throw error;
    }
    return desktop;
  }

  children = [];
  apps = [];

  #spawn(command, args, options) {
    const child = spawn(command, args, options);
    child.unref();
    this.children.push(child);
    return child;
  }

  async #start(environment) {
    this.home = mkdtempSync(join(tmpdir(), "brackwen-window-"));
    mkdirSync(join(this.home, "tmp"));
    // Without -noreset the server starts over whenever its last client leaves, and an application started again
    // in that moment cannot open the display: a restart in the tests would then fail now and then.
    const xvfb = this.#spawn("Xvfb", ["-displayfd", "3", "-noreset", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    const display = `:${await firstLine(xvfb, xvfb.stdio[3], "Xvfb")}`;
    xvfb.stdio[3].destroy();
    const bus = this.#spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    const busAddress = await firstLine(bus, bus.stdout, "the session bus");
    bus.stdout.destroy();
    this.env = {
      ...process.env,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: busAddress,
      XDG_DATA_HOME: join(this.home, "data"),
      XDG_CACHE_HOME: join(this.home, "cache"),
      XDG_CONFIG_HOME: join(this.home, "config"),
      // The application's staging folders, apart from those of other runs.
      TMPDIR: join(this.home, "tmp"),
      NO_AT_BRIDGE: "1",
      ...environment,
    };
    delete this.env.WAYLAND_DISPLAY;
    // What the driver, the application and its page processes print, to be shown when a page dies.
    this.log = join(this.home, "driver.log");
    ({ port: this.port, pid: this.driverPid } = await this.#startDriver([]));
  }

  async #startDriver(args) {
    const port = await freePort();
    const log = openSync(this.log, "a");
    const { pid } = this.#spawn("WebKitWebDriver", [`--port=${port}`, ...args], { env: this.env, stdio: ["ignore", log, log] });
    closeSync(log);
    await until("the web driver", async () => {
      try {
        return (await fetch(`http://127.0.0.1:${port}/status`, { signal: AbortSignal.timeout(2000) })).ok;
      } catch {
        return false;
      }
    });
    return { port, pid };
  }

  /**
   * The same window through a second driver. A driver ends its session when the page's process ends, while the
   * window goes on and loads its page again; the second driver reaches the window through its inspector server.
   */
  async reattach(app) {
    const variable = "WEBKIT_INSPECTOR_SERVER=";
    const target = readFileSync(`/proc/${app.pid()}/environ`, "utf8")
      .split("\0")
      .find((entry) => entry.startsWith(variable))
      ?.slice(variable.length);
    if (!target) throw new Error("the window has no inspector server to reach it by");
    const { port } = await this.#startDriver([`--target=${target}`]);
    // Requests of the new session go to the new driver; all else is this desktop's.
    const driver = Object.create(this, { port: { value: port } });
    const value = await driver.request("POST", "/session", { capabilities: { alwaysMatch: {} } });
    const again = new App(driver, value.sessionId);
    again.processId = app.pid();
    this.apps.push(again);
    await until("the page", () => again.run("return document.readyState === 'complete' && !!window.__BRACKWEN_BRIDGE__"));
    return again;
  }

  async stop() {
    for (const app of this.apps) {
      try {
        process.kill(app.pid(), "SIGKILL");
      } catch {
        // Closed already.
      }
    }
    // The driver first, which ends the application it started.
    for (const child of [...this.children].reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      child.kill("SIGTERM");
      await Promise.race([new Promise((resolve) => child.once("exit", resolve)), sleep(3000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    }
    if (this.home) rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }

  logTail(lines = 40) {
    try {
      return readFileSync(this.log, "utf8").split("\n").slice(-lines).join("\n");
    } catch {
      return "(none)";
    }
  }

  async request(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      // Starting the application may take a while on a busy machine; nothing else should.
      signal: AbortSignal.timeout(path === "/session" ? 90000 : 45000),
    });
    const answer = await response.json();
    if (answer.value && answer.value.error) {
      const died = /crash|hang/.test(answer.value.message) ? `\nLast lines of ${this.log}:\n${this.logTail()}` : "";
      throw new Error(`${answer.value.error}: ${answer.value.message}${died}`);
    }
    return answer.value;
  }

  /** Starts the application and waits for its page. */
  async open() {
    const value = await this.request("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: executable, args: [] } } },
    });
    const app = new App(this, value.sessionId);
    this.apps.push(app);
    await until("the page", () => app.run("return document.readyState === 'complete' && !!window.__BRACKWEN_BRIDGE__"));
    return app;
  }

  /**
   * Drags `paths` from another application's window and lets go at each point of `path` in turn, the last one
   * being where the button is released.
   */
  async drag(paths, points) {
    const source = spawn(dragSource, paths, { env: this.env, stdio: "ignore" });
    try {
      const window = await until("the drag source", () => {
        try {
          return this.xdotool("search", "--onlyvisible", "--name", "^drag-source$");
        } catch {
          return null;
        }
      });
      this.xdotool("mousemove", "--window", window, "50", "30");
      await sleep(200);
      this.xdotool("mousedown", "1");
      await sleep(200);
      for (const [x, y] of points) {
        this.xdotool("mousemove", String(x), String(y));
        await sleep(200);
      }
      this.xdotool("mouseup", "1");
      await sleep(500);
    } finally {
      source.kill();
    }
  }

  xdotool(...args) {
    return execFileSync("xdotool", args, { env: this.env, encoding: "utf8" }).trim();
  }
}

/** The running application, as one web-driver session. */
export class App {
  constructor(desktop, session) {
    this.desktop = desktop;
    this.session = session;
  }

  run(script, ...args) {
    return this.desktop.request("POST", `/session/${this.session}/execute/sync`, { script, args });
  }

  /** Runs `body` (an async function's text, given `bridge` and the arguments) in the page. */
  async call(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const bridge = window.__BRACKWEN_BRIDGE__;
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ failed: String(error) }));`;
    const outcome = await this.desktop.request("POST", `/session/${this.session}/execute/async`, { script, args });
    if ("failed" in outcome) throw new Error(outcome.failed);
    return outcome.value;
  }

  /**
   * Starts `body` as `call` does, without waiting: a native dialog ends a driver's waiting script, so what opens
   * one is started here and its outcome fetched with the answered function.
   */
  async begin(body, ...args) {
    const id = await this.run(`window.__outcomes ??= []; const id = window.__outcomes.length;
      window.__outcomes.push(null);
      const bridge = window.__BRACKWEN_BRIDGE__;
      (async (...args) => { ${body} })(...arguments)
        .then((value) => { window.__outcomes[id] = { value }; }, (error) => { window.__outcomes[id] = { failed: String(error) }; });
      return id;`, ...args);
    return async () => {
      const outcome = await until("an answer", () => this.run("return window.__outcomes[arguments[0]]", id));
      if ("failed" in outcome) throw new Error(outcome.failed);
      return outcome.value;
    };
  }

  /** A command of the application through the page's bridge: its answer, or throws its error text. */
  invoke(command, args = {}) {
    return this.call("return await bridge.invoke(args[0], args[1]);", command, args);
  }

  async screenshot(path) {
    const png = await this.desktop.request("GET", `/session/${this.session}/screenshot`);
    if (path) (await import("node:fs")).writeFileSync(path, Buffer.from(png, "base64"));
    return png;
  }

  /** The application's process, a child of the web driver. */
  pid() {
    this.processId ??= Number(
      execFileSync("pgrep", ["-n", "-P", String(this.desktop.driverPid), "-f", executable], { encoding: "utf8" }),
    );
    return this.processId;
  }

  /** The first visible element that matches an XPath, once there is one. */
  find(xpath) {
    return until(`an element ${xpath}`, async () => {
      const elements = await this.desktop.request("POST", `/session/${this.session}/elements`, { using: "xpath", value: xpath });
      for (const element of elements) {
        const id = Object.values(element)[0];
        if (await this.desktop.request("GET", `/session/${this.session}/element/${id}/displayed`)) return id;
      }
      return null;
    });
  }

  /** How many elements match an XPath. */
  async count(xpath) {
    const elements = await this.desktop.request("POST", `/session/${this.session}/elements`, { using: "xpath", value: xpath });
    return elements.length;
  }

  /** Clicks the first visible element that matches an XPath, as the pointer would. */
  async click(xpath) {
    const element = await this.find(xpath);
    await this.desktop.request("POST", `/session/${this.session}/element/${element}/click`, {});
  }

  doubleClick(xpath) {
    return this.press(xpath, 0, 2);
  }

  rightClick(xpath) {
    return this.press(xpath, 2, 1);
  }

  async press(xpath, button, times) {
    const element = await this.find(xpath);
    const press = Array.from({ length: times }, () => [
      { type: "pointerDown", button },
      { type: "pointerUp", button },
    ]).flat();
    await this.desktop.request("POST", `/session/${this.session}/actions`, {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", origin: { "element-6066-11e4-a52e-4f735466cecf": element }, x: 0, y: 0 },
            ...press,
          ],
        },
      ],
    });
  }

  /** Types into an input, after emptying it. */
  async type(xpath, text) {
    const element = await this.find(xpath);
    await this.desktop.request("POST", `/session/${this.session}/element/${element}/clear`, {});
    await this.desktop.request("POST", `/session/${this.session}/element/${element}/value`, { text });
  }

  /** The visible text of the page. */
  text() {
    return this.run("return document.body.innerText");
  }

  /** Waits for the page to show `text` (a string or a pattern). */
  waitForText(text, timeoutMs = 20000) {
    return until(`the text ${text}`, async () => {
      const shown = await this.text();
      return typeof text === "string" ? shown.includes(text) : text.test(shown);
    }, timeoutMs);
  }

  /** Answers the native picker titled `title` with `path`, or cancels it when `path` is null. */
  async answerPicker(title, path) {
    const chooser = await until(`the picker ${title}`, () => {
      try {
        // Only once it is shown: an unmapped window refuses the focus.
        return this.desktop.xdotool("search", "--onlyvisible", "--name", `^${title}$`);
      } catch {
        return null;
      }
    });
    // Keys sent to a window directly are ignored by GTK, so they go to the focus, as a keyboard's would.
    this.desktop.xdotool("windowfocus", "--sync", chooser);
    await sleep(300);
    if (path === null) {
      this.desktop.xdotool("key", "Escape");
      return;
    }
    this.desktop.xdotool("key", "ctrl+l");
    this.desktop.xdotool("type", "--delay", "20", path);
    // The location entry completes names as they are typed; Return before it settles picks the completion.
    await sleep(500);
    this.desktop.xdotool("key", "Return");
  }

  /** The X window of the application. */
  window() {
    return this.desktop.xdotool("search", "--sync", "--name", "^Brackwen$");
  }

  /** Asks the window to close, as its close button or the window manager would. */
  requestClose() {
    execFileSync(closeRequest, [this.window()], { env: this.desktop.env });
  }

  /** Whether the application's process has ended: gone, or a zombie that its driver has not reaped yet. */
  ended() {
    try {
      return readFileSync(`/proc/${this.pid()}/stat`, "utf8").replace(/^.*\) /s, "").startsWith("Z");
    } catch {
      return true;
    }
  }

  async close() {
    try {
      await this.desktop.request("DELETE", `/session/${this.session}`);
    } catch {
      // The window may have gone first.
    }
  }
}

/** The colour at a point of a screenshot (a PNG of 8-bit RGB or RGBA, as the driver takes them), as [r, g, b]. */
export function pixelAt(png, x, y) {
  const bytes = Buffer.from(png, "base64");
  let width = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("ascii", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) throw new Error("unexpected PNG form");
      channels = body[9] === 6 ? 4 : 3;
    }
    if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  let previous = Buffer.alloc(stride);
  let row;
  for (let line = 0; line <= y; line++) {
    const filter = raw[line * (stride + 1)];
    const source = raw.subarray(line * (stride + 1) + 1, (line + 1) * (stride + 1));
    row = Buffer.alloc(stride);
    for (let i = 0; i < stride; i++) {
      const left = i >= channels ? row[i - channels] : 0;
      const up = previous[i];
      const corner = i >= channels ? previous[i - channels] : 0;
      const guess = left + up - corner;
      const paeth = [left, up, corner].reduce((best, value) => (Math.abs(guess - value) < Math.abs(guess - best) ? value : best));
      const predicted = [0, left, up, (left + up) >> 1, paeth][filter];
      row[i] = (source[i] + predicted) & 0xff;
    }
    previous = row;
  }
  return [...row.subarray(x * channels, x * channels + 3)];
}

/** CPU time of a process and its children, in clock ticks. */
export function cpuTicks(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14]);
}

export { sleep, until };
