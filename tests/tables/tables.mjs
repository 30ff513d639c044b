// What the table tests share: a table server (`nebula --serve`) on a free
// loopback port with a state folder of its own, tables opened through its
// lobby's API, pages of their seats in headless chromium, and the text
// those pages show.
import { spawn, execFileSync } from "node:child_process";
import { readdirSync, rmSync, readFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { findChromium, launch, skip, root, temporaryFolder } from "../web/browser.mjs";

export { findChromium, launch, skip, root };

export const binary = process.env.NEBULA_BINARY || path.join(root, "build-test", "nebula");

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

// Starts a server; gives { url, port, state, process, stop }.
export async function startServer(extra = []) {
  const port = await freePort();
  const state = temporaryFolder("tables");
  const child = spawn(binary, ["--serve", "--listen", `127.0.0.1:${port}`, "--state", state, "--speed", "0", "--seed", "11", ...extra], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => d.toString().includes("serving tables") && resolve());
    child.on("exit", (code) => reject(new Error(`the server exited with ${code}`)));
    setTimeout(() => reject(new Error("the server did not start")), 10000);
  });
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    port,
    state,
    process: child,
    alive: () => child.exitCode === null && child.signalCode === null,
    // After a test that failed, each table's log (what its game process
    // wrote) is printed and the state folder kept.
    stop: async (failed = false) => {
      child.kill("SIGTERM");
      // A server that does not stop on SIGTERM fails the test with that
      // said, instead of holding it until its time runs out.
      const stopped = await new Promise((r) => {
        if (child.exitCode !== null || child.signalCode !== null) return r(true);
        const timer = setTimeout(() => r(false), 15000);
        child.on("exit", () => {
          clearTimeout(timer);
          r(true);
        });
      });
      if (!stopped) {
        child.kill("SIGKILL");
        printTableLogs(state);
        throw new Error(`the server did not stop within 15 s of SIGTERM; its state folder is kept in ${state}`);
      }
      if (failed) {
        printTableLogs(state);
        console.error(`the server's state folder, its tables' logs in it, is kept in ${state}`);
      } else {
        rmSync(state, { recursive: true, force: true });
      }
    },
  };
}

// What each table's game process wrote (tables/<name>/log).
function printTableLogs(state) {
  const tables = path.join(state, "tables");
  let names = [];
  try {
    names = readdirSync(tables);
  } catch {}
  for (const name of names) {
    let log;
    try {
      log = readFileSync(path.join(tables, name, "log"), "utf8");
    } catch {
      continue;
    }
    console.error(`---- table ${name}: its game's log ----\n${log}\n---- end of table ${name}'s log ----`);
  }
}

export function setUpOrSkip() {
  if (!findChromium()) skip("chromium is not installed (scripts/install-deps installs it)");
}

// Opens a table of `players`; gives its status with the links.
export async function openTable(server, players) {
  const answer = await fetch(`${server.url}/api/tables?players=${players}`, { method: "POST", signal: AbortSignal.timeout(20000) });
  if (!answer.ok) throw new Error(`the table did not open: ${await answer.text()}`);
  return answer.json();
}

// A page at a link of a table, once its screen is connected.
export async function openSeat(browser, server, link) {
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 760 });
  page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
  await page.goto(server.url + link);
  await page.waitForFunction(() => window.nebulaTable && window.nebulaTable.seat !== null, { timeout: 15000, polling: 100 });
  return page;
}

export const screenText = (page) => page.evaluate(() => window.nebulaTable.text());
export const rowText = (page, row) => page.evaluate((r) => window.nebulaTable.row(r), row);

// Waits until `ready(text)` holds on the page's screen; throws with the
// screen when it does not within `ms`.
export async function waitScreen(page, ready, what, ms = 15000) {
  const until = Date.now() + ms;
  let text = "";
  while (Date.now() < until) {
    text = await screenText(page);
    if (ready(text)) return text;
    await new Promise((r) => setTimeout(r, 30));
  }
  throw new Error(`${what}: not seen within ${ms} ms; the screen:\n${text}`);
}

export const waitFor = (page, words, ms) => waitScreen(page, (t) => t.includes(words.trimEnd()), `"${words}"`, ms);

// Types keys at a page: "F10", "Enter", or text.
export async function type(page, ...keys) {
  await page.bringToFront();
  for (const k of keys) {
    if (/^(F\d+|Enter|Escape|Backspace)$/.test(k)) await page.keyboard.press(k);
    else if (/^Alt-.$/.test(k)) {
      await page.keyboard.down("Alt");
      await page.keyboard.press(k.slice(4).toLowerCase());
      await page.keyboard.up("Alt");
    } else await page.keyboard.type(k);
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const menuShown = async (page) => (await rowText(page, 20)).startsWith("F1=ATTACK");

// The table's game processes: the server's children, by their table folder.
export function tableProcess(server, table) {
  let out = "";
  try {
    out = execFileSync("ps", ["-o", "pid=,args=", "--ppid", String(server.process.pid)], { encoding: "utf8" });
  } catch {
    return null; // (ps fails when there is none)
  }
  for (const line of out.split("\n")) {
    if (line.includes(`/tables/${table}`)) return Number(line.trim().split(/\s+/)[0]);
  }
  return null;
}

export function recordingOf(server, table) {
  return path.join(server.state, "tables", table, "recording");
}

export { readFileSync };
