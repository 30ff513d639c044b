// A browser that refuses its storage (as in private browsing) or whose
// storage is full: one line on the page says so, the game goes on, and
// nothing already stored is lost. The refusals are made in the page itself,
// before the game's scripts run.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { setUp, openGame, recordedKeys, pressRecorded, nativeGame, temporaryFolder, root } from "./browser.mjs";

const { server, browser } = await setUp();
const folder = temporaryFolder("storage-trouble");
let failed = false;

// Everything the browser's storage holds, read straight from IndexedDB:
// { path: the bytes in hex, or "folder" }.
const stored = (page) =>
  page.evaluate(async () => {
    const open = window.nebulaOpen || ((name) => indexedDB.open(name));
    const answer = (r) =>
      new Promise((resolve, reject) => {
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
    const files = {};
    for (const name of ["/saves", "/recordings"]) {
      const db = await answer(open(name));
      if (db.objectStoreNames.contains("FILE_DATA")) {
        const store = db.transaction("FILE_DATA").objectStore("FILE_DATA");
        const [keys, values] = await Promise.all([answer(store.getAllKeys()), answer(store.getAll())]);
        keys.forEach((key, i) => {
          const bytes = values[i].contents;
          files[key] = bytes ? Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("") : "folder";
        });
      }
      db.close();
    }
    return files;
  });
const inMemory = (page, file) => page.evaluate((f) => Array.from(window.nebulaPage.module.FS.readFile(f), (b) => b.toString(16).padStart(2, "0")).join(""), file);
const storageNote = (page) => page.$eval("#storage-note", (e) => (e.hidden ? null : e.textContent));

// Presses keys and waits until the game has taken them all and waits again.
async function press(page, keys) {
  const before = await page.evaluate(() => window.nebulaWatch.waits.length);
  for (const key of keys) await pressRecorded(page, key);
  await page.waitForFunction((n) => window.nebulaWatch.waits.length === n && window.nebulaWatch.keptWaits === n, { timeout: 60000 }, before + keys.length);
}

try {
  const recording = path.join(root, "tests/replays/two-players-save.rec");
  nativeGame(recording, folder);
  const { seed, keys } = recordedKeys(readFileSync(recording, "utf8"));
  const save = keys.indexOf("ALT-S");
  const afterSave = save + 9;  // Alt-S, REPLAYS and Enter

  // What a first page stores: a saved game (uploaded) and the recording of
  // the game it has begun.
  const first = await openGame(browser, server, `?seed=${seed}&speed=0`);
  await (await first.$("#upload-saves")).uploadFile(...[1, 2, 3, 4].map((k) => path.join(folder, `REPLAYS.ZR${k}`)));
  await first.waitForFunction(() => document.getElementById("status").textContent.startsWith("Stored REPLAYS"));
  await press(first, keys.slice(0, 8));
  const before = await stored(first);
  const storedRecording = Object.keys(before).find((p) => p.startsWith("/recordings/games/"));
  assert.ok(before["/saves/REPLAYS.ZR1"] && storedRecording, "the first page stored a save and its recording");
  await first.close();

  // Refused at the start, as a private window may: the page says so once
  // and never writes, even when the storage answers later; the game goes
  // on and saves, for as long as the page is open.
  const refused = await browser.newPage();
  await refused.evaluateOnNewDocument(() => {
    const open = IDBFactory.prototype.open;
    window.nebulaOpen = (name) => open.call(indexedDB, name);
    let refusals = 1;
    IDBFactory.prototype.open = function (...args) {
      if (refusals-- > 0) throw new DOMException("The user denied permission to access the database.", "SecurityError");
      return open.apply(this, args);
    };
  });
  const page = await openGame(browser, server, `?seed=${seed}&speed=0`, refused);
  assert.match(
    (await storageNote(page)) || "",
    /^The browser refused its storage \(SecurityError: The user denied permission to access the database\): saved games and recordings last only while this page is open\.$/
  );
  await press(page, keys.slice(0, afterSave + 1));
  assert.match(await page.$eval("#saves", (e) => e.textContent), /REPLAYS/, "the game saved in the page");
  assert.equal(await inMemory(page, "/saves/REPLAYS.ZR2"), readFileSync(path.join(folder, "REPLAYS.ZR2")).toString("hex"), "the save in the page");
  assert.deepEqual(await stored(page), before, "what the first page stored");
  assert.match((await storageNote(page)) || "", /refused its storage/, "the line stays");
  await page.close();
  console.log("refused storage: one line, the game goes on, nothing stored is lost");

  // Full in the middle of a game: the put refused (QuotaExceededError), or
  // the write given up by the browser. The line says so while it lasts,
  // the game goes on, the storage stays as it was; then it all goes in.
  const full = await browser.newPage();
  await full.evaluateOnNewDocument(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      if (window.nebulaFull === "refuse") throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
      const r = put.apply(this, args);
      if (window.nebulaFull === "give up") this.transaction.abort();
      return r;
    };
  });
  const game = await openGame(browser, server, `?seed=${seed}&speed=0`, full);
  await press(game, keys.slice(0, save));
  const cases = [
    ["refuse", keys.slice(save, afterSave), /^The browser's storage is full: new saved games and recordings last only while this page is open\.$/],
    ["give up", keys.slice(afterSave, afterSave + 2), /^The browser did not keep the files \(.+\): new saved games and recordings last only while this page is open\.$/],
  ];
  for (const [how, typed, line] of cases) {
    const was = await stored(game);
    await game.evaluate((h) => (window.nebulaFull = h), how);
    await press(game, typed);
    assert.match((await storageNote(game)) || "", line, `${how}: the line`);
    assert.deepEqual(await stored(game), was, `${how}: the storage as it was`);
  }
  assert.match(await game.$eval("#saves", (e) => e.textContent), /REPLAYS/, "the save made while the storage was full");
  await game.evaluate(() => (window.nebulaFull = null));
  await press(game, keys.slice(afterSave + 2, afterSave + 3));
  assert.equal(await storageNote(game), null, "the line goes once the storage takes the files again");
  const now = await stored(game);
  for (const file of ["/saves/REPLAYS.ZR1", "/saves/REPLAYS.ZR4", storedRecording])
    assert.equal(now[file], await inMemory(game, file), `${file} stored once there is room`);
  console.log("full storage: one line while it lasts, the game goes on, the storage stays whole, then takes it all");
} catch (e) {
  failed = true;
  console.error(e.stack || e.message);
} finally {
  await browser.close();
  server.stop();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
