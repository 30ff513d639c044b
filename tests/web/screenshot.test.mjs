// The page at scale 1 shows the native window's picture dot for dot: the
// title waiting for Enter (with the cursor) and the first command menu. In
// the 4 : 3 shape, every row and column of dots is shown as large as the
// next.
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
    s.draw();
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

// How much of the picture one dot row (or column) of the font covers, in
// pixels a dot, for each row (column): every cell shows a glyph with only
// that row (column) lit, white on black.
async function dotWeights(page, rows) {
  const weights = [];
  for (let i = 0; i < (rows ? 16 : 9); ++i) {
    await page.evaluate(
      (lit, across) => {
        const s = window.nebulaPage.screen;
        s.glyphs = new Uint16Array(256 * 16);
        for (let y = 0; y < 16; ++y) s.glyphs[16 + y] = across ? (y === lit ? 0x1ff : 0) : 1 << (8 - lit);
        for (let k = 0; k < s.cells.length; k += 2) s.cells.set([1, 0x0f], k);
        s.reading = false;
        s.paintAll();
        s.draw();
      },
      i,
      rows
    );
    const png = decodePng(await (await page.$("#screen")).screenshot({ type: "png" }));
    let sum = 0;
    for (let y = 0; y < png.height; ++y) for (let x = 0; x < png.width; ++x) sum += (png.rgb(x, y) & 0xff) / 255;
    weights.push(sum / (rows ? 720 * 25 : 16 * 80 * 25));
  }
  return weights;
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

  // 4 : 3 in a window that makes the dots 1.25 x 1.6875 pixels.
  const shaped = await openGame(browser, server, `?seed=${seed}&speed=0`);
  const size = await shaped.$eval("#screen", (c) => [c.clientWidth, c.clientHeight]);
  assert.deepEqual(size, [900, 675], "the screen's size in the 4 : 3 shape");
  for (const rows of [true, false]) {
    const w = await dotWeights(shaped, rows);
    const what = rows ? "dot rows" : "dot columns";
    assert.ok(Math.max(...w) / Math.min(...w) < 1.01, `${what} shown unevenly: ${w.map((x) => x.toFixed(3)).join(" ")}`);
    console.log(`4 : 3, ${what}: ${w.map((x) => x.toFixed(3)).join(" ")} pixels each`);
  }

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
