// The page at scale 1 shows the native window's picture dot for dot: the
// title waiting for Enter (with the cursor) and the first command menu.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { setUp, openGame, recordedKeys, pressRecorded, nativeGame, temporaryFolder, decodePng, root } from "./browser.mjs";

const { server, browser } = await setUp();
const folder = temporaryFolder("screenshot");
let failed = false;

function nativePicture(wait) {
  const ppm = execFileSync(process.env.NEBULA_PICTURE || path.join(root, "build-test", "nebula_web_picture"), {
    input: `${wait.column} ${wait.row} ${wait.line ? 1 : 0} ${wait.cells}\n`,
    maxBuffer: 1 << 24,
  });
  const start = ppm.length - 720 * 400 * 3;
  return (x, y) => {
    const i = start + (y * 720 + x) * 3;
    return (ppm[i] << 16) | (ppm[i + 1] << 8) | ppm[i + 2];
  };
}

async function compare(page, wait, what) {
  // The blink held in its first half, where the cursor and blinking text show.
  await page.evaluate(() => {
    const s = window.nebulaPage.screen;
    s.now = () => s.blinkEpoch;
    s.paintAll();
  });
  const canvas = await page.$("#screen");
  const png = decodePng(await canvas.screenshot({ type: "png" }));
  assert.deepEqual([png.width, png.height], [720, 400], `${what}: the picture's size at scale 1`);
  const wanted = nativePicture(wait);
  for (let y = 0; y < 400; ++y) {
    for (let x = 0; x < 720; ++x) {
      if (png.rgb(x, y) !== wanted(x, y)) {
        const message = `${what}: dot (${x}, ${y}) in cell (${Math.floor(x / 9) + 1}, ${Math.floor(y / 16) + 1}) is ${png.rgb(x, y).toString(16).padStart(6, "0")}, not ${wanted(x, y).toString(16).padStart(6, "0")}`;
        assert.fail(message);
      }
    }
  }
  console.log(`${what}: the native window's picture, dot for dot`);
}

try {
  const recording = path.join(root, "tests/replays/two-players-save.rec");
  const native = nativeGame(recording, folder);
  const { seed, keys } = recordedKeys(readFileSync(recording, "utf8"));
  const page = await openGame(browser, server, `?seed=${seed}&speed=0&scale=1`);
  await compare(page, native.waits[0], "title");
  const menu = native.waits.findIndex((w) => !w.line);
  for (const key of keys.slice(0, menu)) await pressRecorded(page, key);
  await page.waitForFunction((n) => window.nebulaWatch.waits.length === n, {}, menu + 1);
  await compare(page, native.waits[menu], "command menu");

  // The README's picture: the page as a player sees it at that menu.
  if (process.env.NEBULA_UPDATE_DOCS === "1") {
    const shown = await openGame(browser, server, `?seed=${seed}&speed=0`);
    await shown.setViewport({ width: 960, height: 900, deviceScaleFactor: 1 });
    for (const key of keys.slice(0, menu)) await pressRecorded(shown, key);
    await shown.waitForFunction((n) => window.nebulaWatch.waits.length === n, {}, menu + 1);
    const bottom = await shown.$eval("#full-screen", (e) => e.getBoundingClientRect().bottom);
    await shown.screenshot({ path: path.join(root, "docs", "web.png"), clip: { x: 0, y: 0, width: 960, height: Math.ceil(bottom) + 8 } });
  }
} catch (e) {
  failed = true;
  console.error(e.message);
} finally {
  await browser.close();
  server.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
