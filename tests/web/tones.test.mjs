// The title's tones in the page, as its audio graph is given them: the same
// frequencies, starts and lengths as the native game's tone record, once a
// first click has let the sound start.
//
// The page keeps real time only while the machine lets it: a hold-up longer
// than the speaker's margin makes the tone that sounds then longer (and no
// other), and one past the game clock's 0.1 s starts that clock again. A
// try in which the page says it was held up so (and only such a try) is
// played again, up to four tries; no tone is ever shorter than the native
// one, held up or not.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { setUp, recordedKeys, nativeGame, temporaryFolder, root } from "./browser.mjs";

const { server, browser } = await setUp();
const folder = temporaryFolder("tones");
let failed = false;

// The title's tones as the page gave them to its audio graph, and what the
// page says held it up while it played them ("" when nothing did).
async function playTitle(seed) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(() => (window.nebulaWatch = {}));
  await page.goto(`${server.url}?seed=${seed}`);
  await page.mouse.click(300, 200);
  assert.match(await page.$eval("#sound-note", (e) => e.textContent), /Sound is on/, "the page says the sound started");
  await page.waitForFunction(() => window.nebulaWatch.waits?.length > 0, { timeout: 30000 });
  const { log, restartedAt } = await page.evaluate(() => ({
    log: window.nebulaPage.speaker.log,
    restartedAt: window.nebulaPage.host.clock.restartedAt,
  }));
  await context.close();
  const tones = [];
  log.forEach((t, i) => {
    if (t.hertz > 18 && i + 1 < log.length)
      tones.push({ ...t, length: log[i + 1].atMs - t.atMs, audioLength: (log[i + 1].audioTime - t.audioTime) * 1000 });
  });
  const late = log.filter((t) => t.lateS !== undefined);
  const restarts = tones.length ? restartedAt.filter((at) => at > tones[0].atMs) : [];
  const heldUp = [
    late.length ? `the audio clock passed ${late.length} change(s), by up to ${(Math.max(...late.map((t) => t.lateS)) * 1000).toFixed(0)} ms` : "",
    restarts.length ? `the game's clock started again ${restarts.length} time(s)` : "",
  ].filter(Boolean).join("; ");
  return { tones, heldUp };
}

// The first way the tones differ from the native record, or null.
function difference(tones, native) {
  if (tones.length !== native.length) return `${tones.length} tones, not ${native.length}`;
  for (const [i, t] of tones.entries()) {
    const n = native[i];
    const what = `tone ${i + 1} of ${n.hertz} Hz for ${n.length} ms at ${n.start} ms`;
    if (t.hertz !== n.hertz) return `${what}: the frequency is ${t.hertz} Hz`;
    if (Math.abs(t.atMs - tones[0].atMs - (n.start - native[0].start)) >= 1) return `${what}: starts at ${t.atMs - tones[0].atMs}`;
    if (Math.abs(t.length - n.length) >= 1) return `${what}: lasts ${t.length} ms`;
    if (t.audioTime === null || Math.abs(t.audioLength - n.length) >= 1) return `${what}: the audio graph has it for ${t.audioLength} ms`;
  }
  return null;
}

try {
  const recording = path.join(root, "tests/replays/two-players-save.rec");
  const native = nativeGame(recording, folder, 1, 1).tones;
  assert.ok(native.length > 100, "the title sounds its tones");
  const { seed } = recordedKeys(readFileSync(recording, "utf8"));
  for (let attempt = 1; ; ++attempt) {
    const { tones, heldUp } = await playTitle(seed);
    tones.forEach((t, i) => {
      if (i < native.length) assert.ok(t.audioLength > native[i].length - 1, `tone ${i + 1} is not cut short in the audio graph (${t.audioLength} ms)`);
    });
    const problem = difference(tones, native);
    if (!problem) break;
    if (!heldUp) throw new Error(problem);
    if (attempt === 4) throw new Error(`${problem}; held up in every try (${heldUp})`);
    console.log(`try ${attempt}: ${problem}, as the machine held the page up (${heldUp}); again`);
  }
  console.log(`${native.length} tones as the native game's, in the audio graph`);
} catch (e) {
  failed = true;
  console.error(e.message);
} finally {
  await browser.close();
  server.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
