// Saved games in the browser's storage: a save survives a reload; its
// download is the native game's four files, byte for byte; those files
// uploaded into another browser load there; a damaged or partial upload is
// refused with one clear line, and what was stored stays as it was.
import assert from "node:assert/strict";
import { readFileSync, readdirSync, rmSync, writeFileSync, copyFileSync } from "node:fs";
import path from "node:path";
import { setUp, launch, openGame, recordedKeys, pressRecorded, nativeGame, temporaryFolder, firstDifference, leaveStory, root } from "./browser.mjs";

const { server, browser } = await setUp();
const folder = temporaryFolder("storage");
const downloads = temporaryFolder("downloads");
let other = null;
let failed = false;

const stored = (page) =>
  page.evaluate(() => [1, 2, 3, 4].map((k) => Array.from(window.nebulaPage.module.FS.readFile(`/saves/REPLAYS.ZR${k}`))));
const status = (page) => page.$eval("#status", (e) => e.textContent);

async function upload(page, files) {
  const before = await status(page);
  await (await page.$("#upload-saves")).uploadFile(...files);
  await page.waitForFunction((b) => document.getElementById("status").textContent !== b, {}, before);
  return status(page);
}

try {
  const saveRecording = path.join(root, "tests/replays/two-players-save.rec");
  nativeGame(saveRecording, folder);
  const native = [1, 2, 3, 4].map((k) => readFileSync(path.join(folder, `REPLAYS.ZR${k}`)));

  const save = recordedKeys(readFileSync(saveRecording, "utf8"));
  const page = await openGame(browser, server, `?seed=${save.seed}&speed=0`);
  for (const key of save.keys) await pressRecorded(page, key);
  await leaveStory(page, 60000);

  await page.reload();
  await page.waitForFunction(() => window.nebulaWatch.waits?.length > 0);
  assert.match(await page.$eval("#saves", (e) => e.textContent), /REPLAYS/, "the save is listed after a reload");

  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.click('button[data-save="REPLAYS"]');
  const want = ["REPLAYS.ZR1", "REPLAYS.ZR2", "REPLAYS.ZR3", "REPLAYS.ZR4"];
  for (let i = 0; i < 100 && readdirSync(downloads).sort().join() !== want.join(); ++i) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(readdirSync(downloads).sort(), want, "the download is the four files");
  want.forEach((f, k) => assert.deepEqual(readFileSync(path.join(downloads, f)), native[k], `${f} downloaded as the native game wrote it`));

  // Damaged uploads change nothing: a file that is no part of a save, a
  // name without all four files, and four files that are not a game.
  const damaged = temporaryFolder("damaged");
  writeFileSync(path.join(damaged, "notes.txt"), "hello");
  assert.match(await upload(page, [path.join(damaged, "notes.txt")]), /notes\.txt is not a file of a saved game.*nothing was stored/);
  assert.match(await upload(page, want.slice(0, 3).map((f) => path.join(downloads, f))), /REPLAYS needs all four files.*nothing was stored/);
  want.forEach((f, k) => {
    const bytes = Buffer.from(native[k]);
    if (k === 1) bytes[0] = 200;  // the first planet's letter
    writeFileSync(path.join(damaged, f), bytes);
  });
  assert.match(await upload(page, want.map((f) => path.join(damaged, f))), /REPLAYS is not a whole saved game.*nothing was stored/);
  assert.deepEqual((await stored(page)).map((b) => Buffer.from(b)), native, "the stored save is unchanged");
  rmSync(damaged, { recursive: true, force: true });

  // The downloaded files, uploaded into another browser, are the same bytes and load.
  other = await launch();
  const load = recordedKeys(readFileSync(path.join(root, "tests/replays/two-players-load.rec"), "utf8"));
  const fresh = await openGame(other, server, `?seed=${load.seed}&speed=0`);
  assert.match(await upload(fresh, want.map((f) => path.join(downloads, f))), /Stored REPLAYS/);
  assert.deepEqual((await stored(fresh)).map((b) => Buffer.from(b)), native, "the uploaded save, byte for byte");
  const nativeLoad = nativeGame(path.join(root, "tests/replays/two-players-load.rec"), folder, 0, 40);
  for (const key of load.keys.slice(0, 39)) await pressRecorded(fresh, key);
  await fresh.waitForFunction(() => window.nebulaWatch.waits.length >= 40);
  const waits = await fresh.evaluate(() => window.nebulaWatch.waits.slice(0, 40).map((w) => w.cells));
  waits.forEach((cells, i) => assert.equal(firstDifference(cells, nativeLoad.waits[i].cells), null, `wait ${i + 1} after loading the upload`));
  console.log("a save survives a reload, downloads and uploads byte for byte and loads; damaged uploads are refused");
} catch (e) {
  failed = true;
  console.error(e.message);
} finally {
  await browser.close();
  if (other) await other.close();
  server.stop();
  rmSync(folder, { recursive: true, force: true });
  rmSync(downloads, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
