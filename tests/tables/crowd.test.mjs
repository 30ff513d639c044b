// Fifty spectators at one table: half of them there from the title, half
// coming in during a turn. Each is sent the current picture when it comes
// and then the screens between turns, never the turn's own screen, and the
// table plays on through the year as it would alone.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import path from "node:path";
import * as t from "./tables.mjs";

const WebSocket = createRequire(path.join(t.root, "tests/web/package.json"))("ws");
const COLUMNS = 80;
const ROWS = 25;

// A spectator of the cell protocol: the screen as text, and what it saw.
class Spectator {
  constructor(server, link) {
    const k = new URL(link, server.url).searchParams.get("k");
    const table = new URL(link, server.url).searchParams.get("t");
    this.cells = new Array(COLUMNS * ROWS).fill(" ");
    this.turn = 0;
    this.turnScreens = 0;
    this.screens = new Set();
    this.over = null;
    this.socket = new WebSocket(`ws://127.0.0.1:${server.port}/ws?t=${table}&k=${k}`, { origin: server.url });
    this.opened = new Promise((resolve, reject) => {
      this.socket.on("open", resolve);
      this.socket.on("error", reject);
    });
    this.closed = false;
    this.socket.on("close", () => (this.closed = true));
    this.socket.on("message", (data, binary) => {
      if (!binary) {
        const w = JSON.parse(data.toString());
        if (w.type === "over") this.over = w.text;
        return;
      }
      if (data[0] === 87) this.turn = data[1]; // whose screen it is
      if (data[0] !== 67) return; // cells
      for (let at = 4; at + 3 <= data.length; ) {
        const [row, column, length] = [data[at], data[at + 1], data[at + 2]];
        at += 3;
        for (let i = 0; i < length; ++i, at += 2) this.cells[(row - 1) * COLUMNS + column - 1 + i] = String.fromCharCode(data[at]);
      }
      // A turn's own screen, during the turn: the player's name over his
      // command menu. (After it, the next screens are drawn over it.)
      if (this.turn && (this.row(19).startsWith("CAPTAIN ALICE:") || this.row(20).startsWith("F1=ATTACK"))) ++this.turnScreens;
      for (const words of ["NUMBER OF HUMAN PLAYERS", "KEEP? (Y/N)", "GALACTIC UPDATE"]) {
        if (this.text().includes(words)) this.screens.add(words);
      }
    });
  }
  row(n) {
    return this.cells.slice((n - 1) * COLUMNS, n * COLUMNS).join("").trimEnd();
  }
  text() {
    return Array.from({ length: ROWS }, (_, i) => this.row(i + 1)).join("\n");
  }
}

async function until(ready, what, ms = 15000) {
  for (const end = Date.now() + ms; Date.now() < end; await t.sleep(50)) if (ready()) return;
  throw new Error(`${what}: not within ${ms} ms`);
}

t.setUpOrSkip();
const server = await t.startServer();
const browser = await t.launch();
let failed = false;
const crowd = [];
try {
  const table = await t.openTable(server, 1);
  for (let i = 0; i < 25; ++i) crowd.push(new Spectator(server, table.links.watch));
  await Promise.all(crowd.map((s) => s.opened));
  const alice = await t.openSeat(browser, server, table.links["1"]);
  await t.waitFor(alice, "NEBULA DOMINATION");
  await t.type(alice, "Enter");
  await t.waitFor(alice, "LOAD SAVED GAME? (Y/N): ");
  await t.type(alice, "N", "Enter");
  await t.waitFor(alice, "NUMBER OF HUMAN PLAYERS: ");
  await t.type(alice, "1", "Enter", "ALICE", "Enter", "CAPTAIN", "Enter");
  await t.waitFor(alice, "HOW MANY YEARS? (50-500): ");
  await t.type(alice, "50", "Enter", "0", "Enter");
  await t.waitFor(alice, "KEEP? (Y/N): ", 20000);
  await t.type(alice, "Y", "Enter");
  await t.waitScreen(alice, (s) => s.split("\n")[19].startsWith("F1=ATTACK"), "Alice's menu");

  // The other half comes in during her turn: the current picture at once,
  // with whose turn it is, and not hers.
  const late = [];
  for (let i = 0; i < 25; ++i) late.push(new Spectator(server, table.links.watch));
  crowd.push(...late);
  await Promise.all(late.map((s) => s.opened));
  await until(() => late.every((s) => s.row(25).startsWith("PLAYER 1 (ALICE) HAS THE TURN")), "the late ones' first picture");
  const year = (s) => /YEAR: (\d+)/.exec(s)?.[1];
  const first = year(await t.screenText(alice));

  // Her turn ends; the year's update goes to all fifty, and her next turn
  // comes as it would without them.
  await t.type(alice, "F10");
  for (let i = 0; i < 50; ++i) {
    const s = await t.waitScreen(alice, (x) => x.includes("PRESS ENTER") || (x.split("\n")[19].startsWith("F1=ATTACK") && year(x) !== first), "the next year", 20000);
    if (!s.includes("PRESS ENTER")) break;
    await t.type(alice, "Enter");
    await t.waitScreen(alice, (x) => x !== s, "the next report");
  }
  await until(() => crowd.every((s) => s.screens.has("GALACTIC UPDATE") && s.row(25).startsWith("PLAYER 1 (ALICE) HAS THE TURN")), "the update at every spectator");
  for (const [i, s] of crowd.entries()) {
    assert.equal(s.turnScreens, 0, `spectator ${i} saw Alice's turn:\n${s.text()}`);
    assert.ok(!s.closed && s.over === null, `spectator ${i} was put out: ${s.over}`);
  }
  for (const s of crowd.slice(0, 25)) assert.ok(s.screens.has("NUMBER OF HUMAN PLAYERS") && s.screens.has("KEEP? (Y/N)"), "an early spectator missed the setup");
  console.log(`${crowd.length} spectators watched a year; none saw a turn's own screen`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  for (const s of crowd) s.socket.terminate();
  await browser.close();
  await server.stop();
}
process.exit(failed ? 1 : 0);
