// For one seed and one sequence of keys the page shows the same cells at
// every wait, passes the same years and writes the same saved files as the
// native game: a two-player game with fleets, battles, probes and a save,
// then, after a reload, a game that loads that save and plays it to its end,
// each to its story, which Enter leaves.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setUp, openGame, recordedKeys, pressRecorded, nativeGame, temporaryFolder, firstDifference, rowText, leaveStory, STORY, root } from "./browser.mjs";

const { server, browser } = await setUp();
const folder = temporaryFolder("same-game");
let failed = false;

async function playBoth(page, file) {
  const recording = path.join(root, "tests", "replays", file);
  const native = nativeGame(recording, folder);
  const { keys } = recordedKeys(readFileSync(recording, "utf8"));
  for (const key of keys) await pressRecorded(page, key);
  // The recording's keys end at the story, the native game's last wait.
  assert.match(rowText(native.waits.at(-1).cells, 1), new RegExp(STORY), `${file}: the native game ends at the story`);
  await leaveStory(page);
  const shown = await page.evaluate(() => window.nebulaWatch);
  assert.equal(shown.ends[0], "the game is over", `${file}: Enter at the story ends the game`);
  assert.equal(shown.waits.length, native.waits.length, `${file}: the number of waits`);
  for (let i = 0; i < native.waits.length; ++i) {
    const s = shown.waits[i];
    const n = native.waits[i];
    const diff = firstDifference(s.cells, n.cells);
    assert.ok(diff === null, `${file}, wait ${i + 1} ("${rowText(n.cells, n.row)}"): ${diff}`);
    assert.deepEqual([s.line, s.column, s.row], [n.line, n.column, n.row], `${file}, wait ${i + 1}: the cursor`);
  }
  assert.deepEqual(shown.years, native.years, `${file}: the years' checksums`);
  console.log(`${file}: ${native.waits.length} waits and ${native.years.length} years as the native game`);
}

try {
  const save = recordedKeys(readFileSync(path.join(root, "tests/replays/two-players-save.rec"), "utf8"));
  let page = await openGame(browser, server, `?seed=${save.seed}&speed=0`);
  await playBoth(page, "two-players-save.rec");
  // The saved game in the browser's storage is the native one, byte for byte.
  const stored = await page.evaluate(() =>
    [1, 2, 3, 4].map((k) => Array.from(window.nebulaPage.module.FS.readFile(`/saves/REPLAYS.ZR${k}`)))
  );
  for (let k = 1; k <= 4; ++k)
    assert.deepEqual(Buffer.from(stored[k - 1]), readFileSync(path.join(folder, `REPLAYS.ZR${k}`)), `REPLAYS.ZR${k}`);
  // The page's recording of that game passes the native check.
  const recorded = await page.evaluate(() => Array.from(window.nebulaPage.module.FS.readFile("/recordings/last-game")));
  const recordedFile = path.join(folder, "browser-game.rec");
  writeFileSync(recordedFile, Buffer.from(recorded));
  const check = execFileSync(process.env.NEBULA_BINARY || path.join(root, "build-test", "nebula"), ["--replay", recordedFile, "--check"], { encoding: "utf8" });
  assert.match(check, /^checked 12 years: final year 2912/, "the browser's recording under the native --check");
  await page.close();

  // A new page, as after a reload: the save is still there and loads.
  const load = recordedKeys(readFileSync(path.join(root, "tests/replays/two-players-load.rec"), "utf8"));
  page = await openGame(browser, server, `?seed=${load.seed}&speed=0`);
  await playBoth(page, "two-players-load.rec");
} catch (e) {
  failed = true;
  console.error(e.message);
} finally {
  await browser.close();
  server.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
