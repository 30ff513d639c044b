// What the browser tests and benchmarks share: the built page served on
// loopback by Python's static server, and headless chromium driven by
// puppeteer-core. A test that lacks chromium or the web build exits with
// SKIP (77), which CTest counts as skipped.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import net from "node:net";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";

export const SKIP = 77;
export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

export function skip(why) {
  console.log(`SKIPPED: ${why}`);
  process.exit(SKIP);
}

// Chromium from $NEBULA_CHROMIUM, or on the PATH.
export function findChromium() {
  if (process.env.NEBULA_CHROMIUM) return existsSync(process.env.NEBULA_CHROMIUM) ? process.env.NEBULA_CHROMIUM : null;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch {}
  }
  return null;
}

// The folder of the web build ($NEBULA_SITE, or build-web/site).
export function siteFolder() {
  return process.env.NEBULA_SITE || path.join(root, "build-web", "site");
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on("error", reject);
  });
}

async function waitForPort(port, ms) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const ok = await new Promise((resolve) => {
      const c = net.connect(port, "127.0.0.1", () => {
        c.end();
        resolve(true);
      });
      c.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`the web server did not listen on ${port}`);
}

// Serves `folder` on 127.0.0.1; gives { url, stop }.
export async function serve(folder = siteFolder()) {
  const port = await freePort();
  const server = spawn("python3", ["-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, String(port)], {
    stdio: "ignore",
  });
  await waitForPort(port, 10000);
  return { url: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

// The pages' console lines, the last of them: printed at the end of a test
// that fails (exits with another status than 0 or SKIP).
const consoleLines = [];
let consoleDropped = 0;
function keepConsole(line) {
  consoleLines.push(line);
  if (consoleLines.length > 400) {
    consoleLines.shift();
    ++consoleDropped;
  }
}
process.on("exit", (code) => {
  if (code === 0 || code === SKIP) return;
  const dropped = consoleDropped ? ` (the last ${consoleLines.length}; ${consoleDropped} before them not kept)` : "";
  console.error(`---- what the pages wrote to their console${dropped} ----`);
  for (const line of consoleLines) console.error(line);
  console.error("---- end of the pages' console ----");
});

// Headless chromium with a profile of its own, removed at close.
export async function launch() {
  const executablePath = findChromium();
  const profile = mkdtempSync(path.join(tmpdir(), "nebula-chromium-"));
  const args = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    `--user-data-dir=${profile}`,
  ];
  // Chromium's sandbox refuses to run as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await puppeteer.launch({ executablePath, args, headless: true, defaultViewport: null });
  // What the game's pages write to their console (the game's stderr
  // among it) is kept, and printed when the test fails.
  browser.on("targetcreated", async (target) => {
    const page = await target.page().catch(() => null);
    if (!page) return;
    const where = () => page.url().replace(/[?#].*$/, "");
    page.on("console", (m) => keepConsole(`${where()}: ${m.type()}: ${m.text()}`));
    page.on("pageerror", (e) => keepConsole(`${where()}: page error: ${e.message}`));
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Skips unless chromium and the web build are there; gives { browser, server }.
export async function setUp() {
  if (!findChromium()) skip("chromium is not installed (scripts/install-deps installs it)");
  if (!existsSync(path.join(siteFolder(), "nebula.wasm"))) skip(`no web build in ${siteFolder()} (scripts/build-web)`);
  const server = await serve();
  const browser = await launch();
  return { server, browser };
}

// A page of the game at `query`, watched from the start (window.nebulaWatch);
// in `page` when given (one prepared before it loads).
export async function openGame(browser, server, query = "", page = null) {
  page ||= await browser.newPage();
  await page.setViewport({ width: 1000, height: 900, deviceScaleFactor: 1 });
  page.on("pageerror", (e) => console.error(`page error (${query}): ${e.message}\n${e.stack}`));
  await page.evaluateOnNewDocument(() => {
    window.nebulaWatch = {};
  });
  await page.goto(server.url + query);
  await page.waitForFunction(() => window.nebulaWatch.waits && window.nebulaWatch.waits.length > 0, { timeout: 20000 });
  return page;
}

// Waits until the game waits for a key with `text` on its screen.
export async function waitForScreen(page, text, timeout = 120000) {
  await page.waitForFunction(
    (t) => {
      const last = window.nebulaWatch.waits?.at(-1);
      if (!last) return false;
      let shown = "";
      for (let i = 0; i < last.cells.length; i += 4) shown += String.fromCharCode(parseInt(last.cells.substr(i, 2), 16));
      return shown.includes(t);
    },
    { timeout, polling: 50 },
    text
  );
}

// After the final standings the game tells its story and waits for a line
// there: Enter alone leaves it and the game ends.
export const STORY = "THE STORY OF THE GAME";
export async function leaveStory(page, timeout = 120000) {
  await waitForScreen(page, STORY, timeout);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => (window.nebulaWatch.ends || []).length > 0, { timeout: 10000 });
}

// --- Recordings as keys ----------------------------------------------------
// The seed and the keys of a recording (docs/recording.md): each key as a
// token, `F1`, `ALT-S`, `%0D`, or the character itself.
export function recordedKeys(text) {
  const lines = text.split("\n");
  const seed = /seed=(\d+)/.exec(lines[0])[1];
  const keys = [];
  const unescape = (s) => s.replace(/%([0-9A-Fa-f]{2})/g, (_, h) => String.fromCharCode(parseInt(h, 16)));
  for (const line of lines.slice(1)) {
    const [, kind, what] = line.split(" ");
    if (kind === "key" || kind === "type") keys.push(what);
    if (kind === "text") keys.push(...[...(what === "-" ? "" : unescape(what))].map((c) => `%${c.charCodeAt(0).toString(16).padStart(2, "0")}`), "%0D");
  }
  return { seed, keys };
}

const SPECIAL = { "%0D": "Enter", "%08": "Backspace", "%1B": "Escape", "%20": "Space" };

// Presses one recorded key on the page's keyboard, as a player would.
export async function pressRecorded(page, token) {
  if (/^F([1-9]|10)$/.test(token)) return page.keyboard.press(token);
  const alt = /^ALT-([A-Z])$/.exec(token);
  if (alt) {
    await page.keyboard.down("Alt");
    await page.keyboard.press(alt[1].toLowerCase());
    return page.keyboard.up("Alt");
  }
  if (SPECIAL[token]) return page.keyboard.press(SPECIAL[token]);
  const ch = token.startsWith("%") ? String.fromCharCode(parseInt(token.slice(1), 16)) : token;
  // Characters of a US keyboard as keys; any other as typed text.
  if (/^[\x21-\x7e]$/.test(ch)) return page.keyboard.press(ch);
  return page.keyboard.sendCharacter(ch);
}

// --- The native reference ----------------------------------------------------
// What nebula_web_reference prints for a recording's keys: { waits, years,
// tones, end }, each wait { line, column, row, cells }.
export function nativeGame(recording, saveFolder, speed = 0, waits = -1) {
  const binary = process.env.NEBULA_REFERENCE || path.join(root, "build-test", "nebula_web_reference");
  const out = execFileSync(binary, [recording, saveFolder, String(speed), String(waits)], {
    encoding: "utf8",
    maxBuffer: 1 << 28,
  });
  const game = { waits: [], years: [], tones: [], end: null };
  for (const line of out.split("\n")) {
    const f = line.split(" ");
    if (f[0] === "wait") game.waits.push({ line: f[1] === "1", column: Number(f[2]), row: Number(f[3]), cells: f[4] });
    if (f[0] === "year") game.years.push([Number(f[1]), f[2]]);
    if (f[0] === "tone") game.tones.push({ start: Number(f[1]), hertz: Number(f[2]), length: Number(f[3]) });
    if (f[0] === "end") game.end = f.slice(1).join(" ");
  }
  return game;
}

export function temporaryFolder(name) {
  return mkdtempSync(path.join(tmpdir(), `nebula-${name}-`));
}

// The first of two screens' cells that differ, as text, or null.
export function firstDifference(shown, wanted) {
  for (let i = 0; i < wanted.length; i += 4) {
    if (shown.slice(i, i + 4) !== wanted.slice(i, i + 4)) {
      const cell = i / 4;
      return `cell (${(cell % 80) + 1}, ${Math.floor(cell / 80) + 1}) shows ${shown.slice(i, i + 4)}, not ${wanted.slice(i, i + 4)}`;
    }
  }
  return null;
}

// The text of a screen's row (1-based), for messages.
export function rowText(cells, row) {
  let s = "";
  for (let c = 0; c < 80; ++c) s += String.fromCharCode(parseInt(cells.substr(((row - 1) * 80 + c) * 4, 2), 16));
  return s.trimEnd();
}

// --- Pictures -----------------------------------------------------------------
// The dots of a PNG (8-bit RGB or RGBA, not interlaced, as chromium writes
// its screenshots) as { width, height, rgb(x, y) -> 0xRRGGBB }.
export function decodePng(buffer) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error("only 8-bit PNGs without interlacing");
      channels = { 2: 3, 6: 4 }[body[9]];
    } else if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const dots = Buffer.alloc(height * stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= channels ? dots[y * stride + x - channels] : 0;
      const b = y > 0 ? dots[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? dots[(y - 1) * stride + x - channels] : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      dots[y * stride + x] = (v + [0, a, b, (a + b) >> 1, paeth][filter]) & 0xff;
    }
  }
  const rgb = (x, y) => {
    const i = y * stride + x * channels;
    return (dots[i] << 16) | (dots[i + 1] << 8) | dots[i + 2];
  };
  return { width, height, rgb };
}
