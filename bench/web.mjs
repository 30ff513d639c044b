// The browser's figures, on the web build served on loopback to headless
// chromium: what a game fetches (compressed as a server would send it),
// navigation to the title's first frame, the CPU at the command menu, and
// the title's pacing against its delays. Prints table rows and notes as
// bench/run collects them; without chromium or the web build it says so.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { findChromium, siteFolder, serve, launch, recordedKeys, pressRecorded, root } from "../tests/web/browser.mjs";

const row = (figure, measured, goal, pass) => console.log(`| ${figure} | ${measured} | ${goal} | ${pass ? "pass" : "miss"} |`);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

if (!findChromium() || !existsSync(path.join(siteFolder(), "nebula.wasm"))) {
  console.log("web: no chromium or no web build (scripts/build-web); the browser's figures are left out");
  process.exit(0);
}
const server = await serve();
const browser = await launch();

async function freshPage(query = "") {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await page.evaluateOnNewDocument(() => (window.nebulaWatch = {}));
  const fetched = [];
  page.on("requestfinished", (r) => fetched.push(new URL(r.url()).pathname));
  await page.goto(server.url + query);
  await page.waitForFunction(() => window.nebulaWatch.waits?.length > 0, { timeout: 30000 });
  return { page, context, fetched };
}

try {
  // Fetched: each file as gzip -9 and brotli would send it.
  const { page, context, fetched } = await freshPage("?speed=0");
  const files = [...new Set(fetched)].map((p) => (p === "/" ? "index.html" : p.slice(1))).filter((f) => f !== "favicon.ico");
  let raw = 0;
  let gzip = 0;
  let brotli = 0;
  const parts = [];
  for (const f of files) {
    const bytes = readFileSync(path.join(siteFolder(), f));
    const g = zlib.gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gzip += g;
    brotli += zlib.brotliCompressSync(bytes, { params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    parts.push(`${f} ${(g / 1000).toFixed(1)}`);
  }
  await context.close();
  row("Web: what a game fetches (page, scripts, wasm, font), gzip -9", `${(gzip / 1000).toFixed(1)} kB`, "<= 250 KB", gzip <= 250 * 1000);
  console.log(`- web fetches ${files.length} files, ${(raw / 1000).toFixed(1)} kB as they are, ${(brotli / 1000).toFixed(1)} kB with brotli; gzip kB each: ${parts.join(", ")}`);

  // Navigation to the first frame, cold each time (a fresh context: no cache).
  const firsts = [];
  for (let i = 0; i < 5; ++i) {
    const p = await freshPage("?speed=0");
    firsts.push(await p.page.evaluate(() => window.nebulaWatch.firstPresentAt));
    await p.context.close();
  }
  row("Web: navigation to the title's first frame, loopback, headless chromium, cold (median of 5)", `${median(firsts).toFixed(0)} ms`, "<= 1000 ms", median(firsts) <= 1000);
  console.log(`- web first frame: runs from ${Math.min(...firsts).toFixed(0)} to ${Math.max(...firsts).toFixed(0)} ms after navigation start`);

  // Pacing: the title at speed 1, from its first delay to its wait for Enter.
  const ratios = [];
  for (let i = 0; i < 3; ++i) {
    const p = await freshPage("?seed=22");
    const w = await p.page.evaluate(() => window.nebulaWatch);
    ratios.push((w.waits[0].at - w.gameStartAt) / w.waits[0].pausedMs);
    if (i === 0) console.log(`- web pacing: the title's ${w.waits[0].pausedMs} ms of delays took ${(w.waits[0].at - w.gameStartAt).toFixed(0)} ms`);
    await p.context.close();
  }
  const pacing = median(ratios);
  row("Web: pacing, the game's start to the title's wait for Enter / its delays (median of 3)", pacing.toFixed(4), "1.00 to 1.02", pacing >= 1 && pacing <= 1.02);
  console.log(`- web pacing: runs from ${Math.min(...ratios).toFixed(4)} to ${Math.max(...ratios).toFixed(4)}`);

  // CPU at the command menu, with the sound started, over 10 s: the page's
  // main thread by chromium's own count, and every chromium process by /proc.
  {
    const recording = path.join(root, "tests/replays/two-players-save.rec");
    const { seed, keys } = recordedKeys(readFileSync(recording, "utf8"));
    const p = await freshPage(`?seed=${seed}&speed=0`);
    await p.page.mouse.click(300, 200);
    let n = 0;
    for (const key of keys) {
      await pressRecorded(p.page, key);
      ++n;
      const atMenu = await p.page.evaluate((k) => window.nebulaWatch.waits.length > k && !window.nebulaWatch.waits[k].line, n);
      if (atMenu) break;
    }
    await new Promise((r) => setTimeout(r, 3000));  // the last tones play out and the sound rests
    const cdp = await p.page.createCDPSession();
    await cdp.send("Performance.enable");
    const task = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    const ticks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
    // This browser's processes only: other chromiums on the machine are not ours.
    const ours = () => {
      const parent = {};
      for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
        try {
          const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
          parent[pid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1];
        } catch {}
      }
      const root = String(browser.process().pid);
      const mine = (pid) => pid === root || (parent[pid] !== undefined && parent[pid] !== "0" && parent[pid] !== pid && mine(parent[pid]));
      return Object.keys(parent).filter(mine);
    };
    const chromiumCpu = () => {
      let total = 0;
      const each = {};
      for (const pid of ours()) {
        try {
          const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
          if (!/\((chromium|chrome)[^)]*\)/.test(stat)) continue;
          const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
          total += (Number(f[11]) + Number(f[12])) / ticks;
          each[pid] = [(Number(f[11]) + Number(f[12])) / ticks, (/--type=(\S+)/.exec(readFileSync(`/proc/${pid}/cmdline`, "utf8").replace(/\0/g, " ")) || [, "browser"])[1]];
        } catch {}
      }
      chromiumCpu.each = each;
      return total;
    };
    const t0 = await task();
    const c0 = chromiumCpu();
    const e0 = chromiumCpu.each;
    const start = Date.now();
    await new Promise((r) => setTimeout(r, 10000));
    const seconds = (Date.now() - start) / 1000;
    const pageCpu = ((await task()) - t0) / seconds * 100;
    const allCpu = (chromiumCpu() - c0) / seconds * 100;
    const byType = {};
    for (const [pid, [cpu, type]] of Object.entries(chromiumCpu.each)) byType[type] = (byType[type] || 0) + ((cpu - (e0[pid]?.[0] || 0)) / seconds) * 100;
    const types = Object.entries(byType).map(([t, c]) => `${t} ${c.toFixed(2)}`).join(", ");
    row("Web: CPU while waiting 10 s at the command menu, the page's main thread", `${pageCpu.toFixed(3)} % of a core`, "< 1 %", pageCpu < 1);
    console.log(`- web idle at the command menu: every process of this chromium together ${allCpu.toFixed(2)} % of a core by /proc in 10 ms ticks (${types})`);
    await p.context.close();
  }
} finally {
  await browser.close();
  server.stop();
}
