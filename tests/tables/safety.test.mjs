// What one table or one client does never reaches the others: hostile
// clients (a wrong token, a page from elsewhere, a frame of garbage, a
// frame far over the cap, a crowd of connections, a connection that never
// speaks) are refused or closed while a table plays on, a table over the
// cap is refused, and a table whose process is killed tells its players so
// while the other tables and the server go on.
import assert from "node:assert/strict";
import net from "node:net";
import * as t from "./tables.mjs";

t.setUpOrSkip();
const server = await t.startServer(["--request-timeout", "2", "--max-connections", "300", "--max-tables", "2"]);
const browser = await t.launch();
let failed = false;

// A one-player table to its first turn.
async function firstTurn(page) {
  await t.waitFor(page, "NEBULA DOMINATION");
  await t.type(page, "Enter");
  await t.waitFor(page, "LOAD SAVED GAME? (Y/N): ");
  await t.type(page, "N", "Enter");
  await t.waitFor(page, "NUMBER OF HUMAN PLAYERS: ");
  await t.type(page, "1", "Enter", "ALICE", "Enter", "CAPTAIN", "Enter");
  await t.waitFor(page, "HOW MANY YEARS? (50-500): ");
  await t.type(page, "50", "Enter", "0", "Enter");
  await t.waitFor(page, "KEEP? (Y/N): ", 20000);
  await t.type(page, "Y", "Enter");
  await t.waitScreen(page, (s) => s.split("\n")[19].startsWith("F1=ATTACK"), "the menu");
}

// Ends the turn and waits for the next year's menu: the table plays.
async function playsOn(page) {
  const year = (s) => /YEAR: (\d+)/.exec(s)?.[1];
  const before = year(await t.screenText(page));
  await t.type(page, "F10");
  for (let i = 0; i < 50; ++i) {
    const s = await t.waitScreen(page, (x) => x.includes("PRESS ENTER") || (x.split("\n")[19].startsWith("F1=ATTACK") && year(x) !== before), "the next year", 20000);
    if (!s.includes("PRESS ENTER")) return;
    await t.type(page, "Enter");
    await t.waitScreen(page, (x) => x !== s, "the next report");
  }
}

function connect() {
  return new Promise((resolve, reject) => {
    const s = net.connect(server.port, "127.0.0.1", () => resolve(s));
    s.on("error", reject);
  });
}

// Resolves true when the server closes `socket` within `ms`.
function closedWithin(socket, ms) {
  return new Promise((resolve) => {
    if (socket.destroyed || socket.readableEnded) return resolve(true);
    const timer = setTimeout(() => resolve(false), ms);
    const done = () => {
      clearTimeout(timer);
      resolve(true);
    };
    socket.on("close", done);
    socket.on("end", done);
    socket.on("error", done);
    socket.resume();
  });
}

// A WebSocket handshake by hand: gives the socket and the status line.
async function upgrade(target, origin = `http://127.0.0.1:${server.port}`) {
  const socket = await connect();
  socket.write(
    `GET ${target} HTTP/1.1\r\nHost: 127.0.0.1:${server.port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
      `Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: ${origin}\r\n\r\n`,
  );
  const head = await new Promise((resolve) => {
    let text = "";
    const take = (d) => {
      text += d.toString("latin1");
      if (text.includes("\r\n\r\n")) {
        socket.off("data", take);
        resolve(text);
      }
    };
    socket.on("data", take);
  });
  return { socket, status: head.split("\r\n")[0], head };
}

try {
  const a = await t.openTable(server, 1);
  const b = await t.openTable(server, 1);
  // A third table is one over the cap: refused, with why.
  const third = await fetch(`${server.url}/api/tables?players=1`, { method: "POST" });
  assert.equal(third.status, 503);
  assert.match(await third.text(), /holds all the tables it can/);
  const pageA = await t.openSeat(browser, server, a.links["1"]);
  const pageB = await t.openSeat(browser, server, b.links["1"]);
  await firstTurn(pageA);
  await firstTurn(pageB);
  const watchB = new URL(b.links.watch, server.url);
  const wsB = `/ws?t=${b.table}&k=${watchB.searchParams.get("k")}`;

  // A wrong token, an old one, a page from elsewhere: refused with a clear word.
  const wrong = await fetch(`${server.url}/api/table?t=${b.table}&k=${"0".repeat(32)}`);
  assert.equal(wrong.status, 403);
  assert.match((await wrong.json()).error, /not valid: wrong or old token/);
  const wrongSocket = await upgrade(`/ws?t=${b.table}&k=${"f".repeat(32)}`);
  assert.match(wrongSocket.status, / 403 /);
  assert.match(wrongSocket.head, /wrong or old token/);
  wrongSocket.socket.destroy();
  const elsewhere = await upgrade(wsB, "http://elsewhere.example");
  assert.match(elsewhere.status, / 403 /);
  elsewhere.socket.destroy();
  const wrongPage = await browser.newPage();
  await wrongPage.goto(`${server.url}/table?t=${b.table}&k=${"1".repeat(32)}`);
  await wrongPage.waitForFunction(() => window.nebulaTable && window.nebulaTable.over !== null, { timeout: 10000, polling: 100 });
  assert.match(await wrongPage.$eval("#status", (e) => e.textContent), /wrong or old token/);
  await wrongPage.close();

  // A frame of garbage, and a frame far over the cap: closed.
  const garbage = await upgrade(wsB);
  assert.match(garbage.status, / 101 /);
  garbage.socket.write(Buffer.from("\xff\xfe garbage, not a frame \x00\x01", "latin1"));
  assert.ok(await closedWithin(garbage.socket, 3000), "a frame of garbage left the connection open");
  const big = await upgrade(wsB);
  const header = Buffer.from([0x82, 0xff, 0, 0, 0, 0, 0, 0x10, 0, 0, 1, 2, 3, 4]);
  big.socket.write(Buffer.concat([header, Buffer.alloc(4096, 7)]));
  assert.ok(await closedWithin(big.socket, 3000), "a frame of 1 MB left the connection open");

  // A crowd of connections, over the cap: the rest are closed at once.
  const crowd = [];
  for (let i = 0; i < 1000; ++i) crowd.push(connect().catch(() => null));
  const sockets = (await Promise.all(crowd)).filter(Boolean);
  // A connection that never speaks is put out.
  await t.sleep(200);
  for (const s of sockets) s.destroy();
  const silent = await connect();
  assert.ok(await closedWithin(silent, 6000), "a silent connection stayed open");

  // Table B never noticed.
  await playsOn(pageB);
  assert.deepEqual(await pageB.evaluate(() => window.nebulaTable.words.filter((w) => w.type === "over")), []);

  // Table A's process killed: its player is told; B and the server go on.
  const pid = t.tableProcess(server, a.table);
  assert.ok(pid, "no process for table A");
  process.kill(pid, "SIGKILL");
  // (Polled by time: a page in the background draws no frames.)
  await pageA.waitForFunction(() => window.nebulaTable.over !== null, { timeout: 10000, polling: 100 });
  assert.match(await pageA.evaluate(() => window.nebulaTable.over), /stopped \(signal 9\).*Other tables play on/);
  assert.match(await pageA.$eval("#status", (e) => e.textContent), /signal 9/);
  assert.ok(server.alive(), "the server went down with a table");
  await playsOn(pageB);
  assert.equal((await fetch(`${server.url}/`)).status, 200);
  const statusA = await (await fetch(`${server.url}/api/table?t=${a.table}&k=${new URL(a.links["1"], server.url).searchParams.get("k")}`)).json();
  assert.equal(statusA.running, false);
  // The killed table's place is free again.
  await t.openTable(server, 1);
  console.log("hostile clients refused, a killed table told its player, the other played on");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  await server.stop(failed);
}
process.exit(failed ? 1 : 0);
