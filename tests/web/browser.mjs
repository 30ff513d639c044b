// What the browser tests and benchmarks share: the built page served on
// loopback by Python's static server, and headless chromium driven by
// puppeteer-core. A test that lacks chromium or the web build exits with
// SKIP (77), which CTest counts as skipped.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import net from "node:net";
import puppeteer from "puppeteer-core";

export const SKIP = 77;
export const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");

export function skip(why) {
  console.log(`SKIPPED: ${why}`);
  process.exit(SKIP);
}

// Chromium from $NEBULA_CHROMIUM, or on the PATH.
export function findChromium() {
  if (process.env.NEBULA_CHROMIUM) return process.env.NEBULA_CHROMIUM;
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

// A page of the game at `query`, watched from the start (window.nebulaWatch).
export async function openGame(browser, server, query = "") {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 900, deviceScaleFactor: 1 });
  page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
  await page.evaluateOnNewDocument(() => {
    window.nebulaWatch = {};
  });
  await page.goto(server.url + query);
  await page.waitForFunction(() => window.nebulaWatch.waits && window.nebulaWatch.waits.length > 0, { timeout: 20000 });
  return page;
}
