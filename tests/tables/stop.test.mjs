// A server stopped with SIGTERM ends every table's game and then itself:
// also a table opened an instant before (its game not yet started), and
// also a game that does not end, which is killed after a grace time.
import assert from "node:assert/strict";
import * as t from "./tables.mjs";

let failed = false;
let server = null;
try {
  // Tables opened at once, and the stop right behind them: some games are
  // still being started when it comes.
  server = await t.startServer();
  await Promise.all(Array.from({ length: 8 }, () => t.openTable(server, 1)));
  await server.stop();

  // A table whose game is stopped (SIGSTOP) cannot end by itself.
  server = await t.startServer();
  const table = await t.openTable(server, 1);
  let pid = null;
  for (let i = 0; i < 100 && !pid; ++i, await t.sleep(50)) pid = t.tableProcess(server, table.table);
  assert.ok(pid, "no process for the table");
  process.kill(pid, "SIGSTOP");
  await server.stop();
  assert.throws(() => process.kill(pid, 0), { code: "ESRCH" }, "the table's game outlived the server");
  server = null;
  console.log("the server stopped with every table, a hung one included");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  if (server?.alive()) await server.stop(true).catch((e) => console.error(e));
}
process.exit(failed ? 1 : 0);
