// Two seats and a spectator at one online table play a year: each turn on
// its own seat's page only, the screens between turns on all three, keys
// from the wrong page dropped. A seat's page closed in the middle of its
// turn and opened again goes on from the same screen; the table's recording
// then replays natively to the same year checksums.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import * as t from "./tables.mjs";

t.setUpOrSkip();
const server = await t.startServer();
const browser = await t.launch();
let failed = false;
try {
  const table = await t.openTable(server, 2);
  const alice = await t.openSeat(browser, server, table.links["1"]);
  const bob = await t.openSeat(browser, server, table.links["2"]);
  const watcher = await t.openSeat(browser, server, table.links.watch);
  const all = [alice, bob, watcher];

  // The title and the shared questions: on every page, answered by seat 1.
  for (const p of all) await t.waitFor(p, "NEBULA DOMINATION");
  await t.type(bob, "Enter");
  await t.waitScreen(bob, (s) => s.split("\n")[24].startsWith("ENTER HERE IS PLAYER 1'S;"), "whose Enter it is, at seat 2");
  assert.ok((await t.screenText(alice)).includes("NEBULA DOMINATION"), "seat 2's Enter answered a shared screen");
  await t.type(alice, "Enter");
  await t.waitFor(alice, "LOAD SAVED GAME? (Y/N): ");
  await t.type(alice, "N", "Enter");
  await t.waitFor(watcher, "NUMBER OF HUMAN PLAYERS: ");
  await t.type(alice, "2", "Enter");

  // Each types his own name at his own page.
  await t.waitFor(alice, "NAME OF PLAYER 1: ");
  await t.type(alice, "ALICE", "Enter");
  await t.waitFor(alice, "RANK OF PLAYER 1: ");
  await t.type(alice, "CAPTAIN", "Enter");
  await t.waitFor(bob, "NAME OF PLAYER 2: ");
  assert.ok(!(await t.screenText(alice)).includes("NAME OF PLAYER 2"), "seat 2's own setup showed at seat 1");
  await t.type(bob, "BOB", "Enter");
  await t.waitFor(bob, "RANK OF PLAYER 2: ");
  await t.type(bob, "CAPTAIN", "Enter");

  await t.waitFor(alice, "HOW MANY YEARS? (50-500): ");
  await t.type(alice, "50", "Enter");
  await t.waitFor(alice, "LOWEST TOTAL PRODUCTION (<=150): ");
  await t.type(alice, "0", "Enter");
  await t.waitFor(alice, "KEEP? (Y/N): ", 20000);
  await t.type(alice, "Y", "Enter");

  // Alice's turn: hers only.
  await t.waitScreen(alice, (s) => s.split("\n")[19].startsWith("F1=ATTACK"), "Alice's menu");
  assert.ok((await t.screenText(alice)).includes("CAPTAIN ALICE:"));
  for (const p of [bob, watcher]) {
    const s = await t.screenText(p);
    assert.ok(!s.includes("CAPTAIN ALICE:") && !(await t.menuShown(p)), `Alice's turn showed elsewhere:\n${s}`);
    assert.match(await t.rowText(p, 25), /^PLAYER 1 \(ALICE\) HAS THE TURN/);
  }
  assert.match(await watcher.$eval("#status", (e) => e.textContent), /player 1 \(ALICE\) has the turn/);
  // Bob's F10 in Alice's turn is dropped.
  await t.type(bob, "F10");
  await t.sleep(300);
  assert.ok(await t.menuShown(alice), "a key from seat 2 ended seat 1's turn");
  await t.type(alice, "F10");

  // Bob's turn; his page is closed in the middle of an order and opened again.
  await t.waitScreen(bob, (s) => s.includes("CAPTAIN BOB:") && s.split("\n")[19].startsWith("F1=ATTACK"), "Bob's menu");
  assert.ok(!(await t.screenText(watcher)).includes("CAPTAIN BOB:"), "the spectator saw Bob's turn");
  await t.type(bob, "F1");
  await t.waitFor(bob, "SEND FROM PLANET: ");
  const before = await t.screenText(bob);
  await bob.close();
  const bobAgain = await t.openSeat(browser, server, table.links["2"]);
  const shown = await t.waitFor(bobAgain, "SEND FROM PLANET: ");
  assert.equal(shown, before, "the seat opened again shows another screen");
  await t.type(bobAgain, "B", "Enter", "A", "Enter", "Enter");
  await t.waitScreen(bobAgain, (s) => s.split("\n")[19].startsWith("F1=ATTACK"), "Bob's menu again");
  await t.type(bobAgain, "F10");

  // The year's end: the reports on all three pages, answered at seat 1,
  // until Alice's next turn.
  const pages = [alice, bobAgain, watcher];
  let reports = 0;
  for (let i = 0; i < 200; ++i) {
    const s = await t.waitScreen(
      alice,
      (x) => x.includes("PRESS ENTER") || (x.includes("CAPTAIN ALICE:") && x.split("\n")[19].startsWith("F1=ATTACK")),
      "a report or the next year",
      30000,
    );
    if (!s.includes("PRESS ENTER")) break;
    ++reports;
    const top = (x) => x.split("\n").slice(0, 24).join("\n");
    for (const p of [bobAgain, watcher]) await t.waitScreen(p, (x) => top(x) === top(s), "the report on every page");
    await t.type(alice, "Enter");
    await t.waitScreen(alice, (x) => x !== s, "the next report");
  }
  for (const p of [bobAgain, watcher]) {
    await t.waitFor(p, "GALACTIC UPDATE");
    assert.match(await t.rowText(p, 25), /^PLAYER 1 \(ALICE\) HAS THE TURN/);
    assert.ok(!(await t.menuShown(p)), "Alice's second turn showed elsewhere");
  }
  assert.equal(await watcher.evaluate(() => window.nebulaTable.words.filter((w) => w.type === "over").length), 0);

  // Alice quits; the game ends on every page, and its recording checks.
  await t.type(alice, "Alt-Q");
  await t.waitFor(alice, "THE BATTLE IS OVER!!");
  // The final standings, then the story: Enter leaves each.
  for (let i = 0; i < 30 && (await watcher.evaluate(() => window.nebulaTable.over)) === null; ++i) {
    await t.type(alice, "Enter");
    await t.sleep(300);
  }
  await watcher.waitForFunction(() => window.nebulaTable.over !== null, { timeout: 15000, polling: 100 });
  const check = execFileSync(t.binary, ["--replay", t.recordingOf(server, table.table), "--check"], { encoding: "utf8" });
  assert.match(check, /^checked [1-9]\d* years?/);
  const status = await (await fetch(`${server.url}/api/table?t=${table.table}&k=${new URL(table.links["1"], server.url).searchParams.get("k")}`)).json();
  assert.equal(status.recording, true, "the lobby does not offer the recording");
  console.log(`played a year (${reports} reports at its end); ${check.trim()}`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  await server.stop(failed);
}
process.exit(failed ? 1 : 0);
