// The title's tones in the page, as its audio graph is given them: the same
// frequencies, starts and lengths as the native game's tone record, once a
// first click has let the sound start.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { setUp, openGame, recordedKeys, nativeGame, temporaryFolder, root } from "./browser.mjs";

const { server, browser } = await setUp();
const folder = temporaryFolder("tones");
let failed = false;
try {
  const recording = path.join(root, "tests/replays/two-players-save.rec");
  const native = nativeGame(recording, folder, 1, 1).tones;
  const { seed } = recordedKeys(readFileSync(recording, "utf8"));
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => (window.nebulaWatch = {}));
  await page.goto(`${server.url}?seed=${seed}`);
  await page.mouse.click(300, 200);
  assert.match(await page.$eval("#sound-note", (e) => e.textContent), /Sound is on/, "the page says the sound started");
  await page.waitForFunction(() => window.nebulaWatch.waits?.length > 0, { timeout: 30000 });
  const log = await page.evaluate(() => window.nebulaPage.speaker.log);
  const tones = [];
  log.forEach((t, i) => {
    if (t.hertz > 18 && i + 1 < log.length)
      tones.push({ ...t, length: log[i + 1].atMs - t.atMs, audioLength: (log[i + 1].audioTime - t.audioTime) * 1000 });
  });
  assert.equal(tones.length, native.length, "the number of tones");
  assert.ok(native.length > 100, "the title sounds its tones");
  tones.forEach((t, i) => {
    const n = native[i];
    const what = `tone ${i + 1} of ${n.hertz} Hz for ${n.length} ms at ${n.start} ms`;
    assert.equal(t.hertz, n.hertz, `${what}: the frequency`);
    assert.ok(Math.abs(t.atMs - tones[0].atMs - (n.start - native[0].start)) < 1, `${what}: starts at ${t.atMs - tones[0].atMs}`);
    assert.ok(Math.abs(t.length - n.length) < 1, `${what}: lasts ${t.length} ms`);
    assert.ok(t.audioTime !== null && Math.abs(t.audioLength - n.length) < 1, `${what}: the audio graph has it for ${t.audioLength} ms`);
  });
  console.log(`${tones.length} tones as the native game's, in the audio graph`);
} catch (e) {
  failed = true;
  console.error(e.message);
} finally {
  await browser.close();
  server.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
