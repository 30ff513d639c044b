// A server started with --table-prefix marks its tables' ids, and so every
// link of them, with its name: a proxy in front of several hosts sends each
// table's requests to the host that holds it. A prefix that a link could
// not carry as it is is refused at the start.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import * as t from "./tables.mjs";

const server = await t.startServer(["--table-prefix", "h2"]);
let failed = false;
try {
  const table = await t.openTable(server, 2);
  assert.match(table.table, /^h2-[0-9a-f]{16}$/);
  for (const link of [table.links["1"], table.links["2"], table.links.watch]) {
    assert.ok(link.startsWith(`/table?t=${table.table}&k=`), link);
    const status = await fetch(server.url + link.replace("/table", "/api/table"), { signal: AbortSignal.timeout(20000) });
    assert.equal(status.status, 200, `${link} does not open its table`);
  }
  // The same random part without the host's name is another table.
  const bare = table.links["1"].replace("t=h2-", "t=").replace("/table", "/api/table");
  assert.equal((await fetch(server.url + bare, { signal: AbortSignal.timeout(20000) })).status, 403);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await server.stop();
}

for (const prefix of ["H2", "h-2", "a/b", "x".repeat(17)]) {
  const run = spawnSync(t.binary, ["--serve", "--table-prefix", prefix, "--listen", "127.0.0.1:1"], { encoding: "utf8", timeout: 5000 });
  if (run.status === 0 || !run.stderr.includes("--table-prefix needs 1 to 16 small letters and digits")) {
    failed = true;
    console.error(`--table-prefix ${prefix} was taken: ${run.status} ${run.stderr}`);
  }
}
process.exit(failed ? 1 : 0);
