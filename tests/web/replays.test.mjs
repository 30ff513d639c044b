// The recorded games of tests/replays, taken into the page as a player
// uploads them, replay there to the same year checksums as in the recording
// and, played on from their end through the story, end as the native --check
// says.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { setUp, openGame, temporaryFolder, waitForScreen, leaveStory, root } from "./browser.mjs";

const { server, browser } = await setUp();
let failed = false;
try {
  const folder = path.join(root, "tests", "replays");
  const page = await openGame(browser, server, "?speed=0");
  for (const file of readdirSync(folder).filter((f) => f.endsWith(".rec")).sort()) {
    const recording = path.join(folder, file);
    const native = execFileSync(process.env.NEBULA_BINARY || path.join(root, "build-test", "nebula"), ["--replay", recording, "--check"], { encoding: "utf8" }).trim();
    const years = readFileSync(recording, "utf8")
      .split("\n")
      .map((l) => l.split(" "))
      .filter((f) => f[1] === "year")
      .map((f) => [Number(f[2]), f[3]]);

    await page.goto(server.url + "?speed=0");
    await page.waitForFunction(() => window.nebulaWatch.waits?.length > 0);
    const upload = await page.$("#upload-recording");
    await upload.uploadFile(recording);
    const name = file.replace(/\.rec$/, "");
    await page.waitForFunction((n) => document.getElementById("status").textContent.includes(`Stored the recording ${n}`), {}, name);

    // The recording ends at the story's line, where the replay says so; Esc
    // plays on there, and Enter leaves the story as in a live game.
    await page.goto(`${server.url}?replay=${name}&speed=0`);
    await waitForScreen(page, "END OF THE RECORDING");
    await page.keyboard.press("Escape");
    await leaveStory(page);
    const shown = await page.evaluate(() => window.nebulaWatch);
    assert.deepEqual(shown.years, years, `${file}: the years' checksums`);
    assert.equal(shown.ends[0], native, `${file}: how the replay ended`);
    console.log(`${file}: ${native}`);
  }

  // A recording from a newer version, and one that is not a recording, are
  // refused in one line and nothing is stored.
  await page.goto(server.url + "?speed=0");
  await page.waitForFunction(() => window.nebulaWatch.waits?.length > 0);
  const folderOfBad = temporaryFolder("bad-recordings");
  writeFileSync(path.join(folderOfBad, "newer.rec"), "NEBULA-DOMINATION-RECORDING 99 seed=1 game=9.0\n0 key F1\n");
  writeFileSync(path.join(folderOfBad, "notes.rec"), "shopping list\n");
  for (const [name, why] of [["newer", /newer/i], ["notes", /not a recording|recording/i]]) {
    await (await page.$("#upload-recording")).uploadFile(path.join(folderOfBad, `${name}.rec`));
    await page.waitForFunction((n) => document.getElementById("status").textContent.startsWith(`${n}.rec cannot be replayed`), {}, name);
    const said = await page.$eval("#status", (e) => e.textContent);
    assert.match(said, why, `${name}.rec: ${said}`);
    assert.ok(!(await page.evaluate((n) => window.nebulaPage.module.FS.analyzePath(`/recordings/${n}`).exists, name)), `${name} is not stored`);
    console.log(said);
  }
  rmSync(folderOfBad, { recursive: true, force: true });
} catch (e) {
  failed = true;
  console.error(e.message);
} finally {
  await browser.close();
  server.stop();
}
process.exit(failed ? 1 : 0);
