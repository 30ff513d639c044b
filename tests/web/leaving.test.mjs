// Leaving the page: in the middle of a game the browser asks first (and
// the game is still there when the player stays), not at the title or
// once the game is over; a tab that is killed loses none of the keys
// typed, which its next page finds in the previous game's recording.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { setUp, openGame, recordedKeys, pressRecorded, leaveStory, root } from "./browser.mjs";

const { server, browser } = await setUp();
let failed = false;

// Whether leaving asks; a question is answered with staying.
async function leavingAsks(page) {
  const asked = new Promise((resolve) => {
    page.once("dialog", async (dialog) => {
      resolve(dialog.type());
      await dialog.dismiss();
    });
    page.once("close", () => resolve(null));
  });
  await page.close({ runBeforeUnload: true });
  return (await asked) === "beforeunload";
}

async function pressAll(page, keys) {
  const before = await page.evaluate(() => window.nebulaWatch.waits.length);
  for (const key of keys) await pressRecorded(page, key);
  await page.waitForFunction((n) => window.nebulaWatch.waits.length === n && window.nebulaWatch.keptWaits === n, { timeout: 60000 }, before + keys.length);
}

try {
  const { seed, keys } = recordedKeys(readFileSync(path.join(root, "tests/replays/two-players-save.rec"), "utf8"));
  const query = `?seed=${seed}&speed=0`;

  // At the title, after a key (a page a player never touched cannot ask).
  let page = await openGame(browser, server, query);
  await pressAll(page, keys.slice(0, 1));
  assert.equal(await leavingAsks(page), false, "leaving at the title does not ask");

  // At the command menu it asks; staying keeps the game.
  page = await openGame(browser, server, query);
  const menu = await (async () => {
    for (let n = 1; ; ++n) {
      await pressAll(page, keys.slice(n - 1, n));
      if (!(await page.evaluate(() => window.nebulaWatch.waits.at(-1).line))) return n;
    }
  })();
  assert.equal(await leavingAsks(page), true, "leaving at the command menu asks");
  assert.ok(!page.isClosed(), "the page stays");

  // Once the game is over it does not ask: the game, still there, quits,
  // and Enter leaves the final standings and then the story.
  await pressAll(page, ["ALT-Q", "%0D"]);
  await leaveStory(page);
  assert.equal(await leavingAsks(page), false, "leaving after the game does not ask");
  console.log("leaving asks in the middle of a game only");

  // A tab killed at a wait: every key typed up to it is in its recording.
  page = await openGame(browser, server, query);
  const typed = keys.slice(0, 120);
  await pressAll(page, typed);
  // The renderer dies and answers no more: what puppeteer reports is the crash.
  const crashed = new Promise((resolve) => page.once("error", resolve));
  (await page.createCDPSession()).send("Page.crash").catch(() => {});
  await crashed;
  page = await openGame(browser, server, query);
  // The newest game in the library: the new page has not begun one yet.
  const kept = await page.evaluate(() => {
    const FS = window.nebulaPage.module.FS;
    const games = FS.readdir("/recordings/games").filter((f) => f.endsWith(".rec")).sort();
    return new TextDecoder("latin1").decode(FS.readFile(`/recordings/games/${games[games.length - 1]}`));
  });
  const found = recordedKeys(kept);
  assert.equal(found.seed, seed, "the killed tab's recording");
  assert.deepEqual(found.keys, typed, "the keys typed before the tab was killed");
  console.log(`a killed tab kept all ${typed.length} keys typed`);
} catch (e) {
  failed = true;
  console.error(e.stack || e.message);
} finally {
  await browser.close();
  server.stop();
}
process.exit(failed ? 1 : 0);
