// A table where nobody presses a key for the idle limit (set here to a
// few seconds) is closed and its player told; its game is kept in its
// folder under the server's state folder, and the first seat's lobby takes
// it up again at the same links, where it stopped.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import * as t from "./tables.mjs";

t.setUpOrSkip();
const server = await t.startServer(["--idle-limit", "3"]);
const browser = await t.launch();
let failed = false;
const key = (link) => new URL(link, server.url).searchParams.get("k");
try {
  const table = await t.openTable(server, 1);
  const alice = await t.openSeat(browser, server, table.links["1"]);
  await t.waitFor(alice, "NEBULA DOMINATION");
  await t.type(alice, "Enter");
  await t.waitFor(alice, "LOAD SAVED GAME? (Y/N): ");
  await t.type(alice, "N", "Enter", "1", "Enter", "ALICE", "Enter", "CAPTAIN", "Enter", "50", "Enter", "0", "Enter");
  await t.waitFor(alice, "KEEP? (Y/N): ", 20000);
  await t.type(alice, "Y", "Enter");
  const menu = await t.waitScreen(alice, (s) => s.split("\n")[19].startsWith("F1=ATTACK"), "Alice's menu");

  // No key now: the table is closed, and she is told why.
  await alice.waitForFunction(() => window.nebulaTable.over !== null, { timeout: 15000, polling: 100 });
  assert.match(await alice.$eval("#status", (e) => e.textContent), /nobody pressed a key.*takes it up again/);
  assert.equal(t.tableProcess(server, table.table), null, "the idle table's process is still there");
  assert.ok(existsSync(t.recordingOf(server, table.table)), "no game kept under the state folder");
  const status = await (await fetch(`${server.url}/api/table?t=${table.table}&k=${key(table.links["1"])}`)).json();
  assert.equal(status.resumable, true, "the lobby does not offer to take the game up");

  // Only the first seat takes it up.
  const byWatch = await fetch(`${server.url}/api/resume?t=${table.table}&k=${key(table.links.watch)}`, { method: "POST" });
  assert.equal(byWatch.status, 403);
  const lobby = await browser.newPage();
  await lobby.goto(server.url + "/");
  await lobby.evaluate((kept) => localStorage.setItem("nebula-tables", JSON.stringify(kept)), [{ table: table.table, key: key(table.links["1"]) }]);
  await lobby.reload();
  await lobby.waitForSelector("button.resume", { timeout: 10000 });
  await lobby.click("button.resume");
  await lobby.waitForFunction(() => /plays again/.test(document.getElementById("status").textContent), { timeout: 10000 });

  // The same link plays on from the same screen.
  const again = await t.openSeat(browser, server, table.links["1"]);
  const shown = await t.waitScreen(again, (s) => s.split("\n")[19].startsWith("F1=ATTACK"), "Alice's menu again");
  assert.equal(shown.split("\n").slice(0, 24).join("\n"), menu.split("\n").slice(0, 24).join("\n"), "the game was not taken up where it stopped");
  const year = (s) => /YEAR: (\d+)/.exec(s)?.[1];
  await t.type(again, "F10");
  await t.waitScreen(again, (s) => s.includes("PRESS ENTER") || year(s) !== year(menu), "the year's end");
  console.log("an idle table was closed, kept, and taken up again where it stopped");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  await server.stop();
}
process.exit(failed ? 1 : 0);
