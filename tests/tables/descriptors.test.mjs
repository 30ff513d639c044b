// A server out of descriptors waits for them instead of spinning: a crowd
// of connections over its limit takes next to no CPU while it stays, and
// once it has gone the server answers again.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import net from "node:net";
import * as t from "./tables.mjs";
import { temporaryFolder } from "../web/browser.mjs";

const state = temporaryFolder("descriptors");
const port = await new Promise((resolve) => {
  const s = net.createServer().listen(0, "127.0.0.1", () => {
    const { port: p } = s.address();
    s.close(() => resolve(p));
  });
});
// 40 descriptors, soft and hard: the server cannot raise them.
const child = spawn("bash", ["-c", `ulimit -n 40 && exec "$0" "$@"`, t.binary, "--serve", "--listen", `127.0.0.1:${port}`, "--state", state], {
  stdio: ["ignore", "pipe", "inherit"],
});
const cpu = () => {
  const fields = readFileSync(`/proc/${child.pid}/stat`, "utf8").split(") ")[1].split(" ");
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime, in seconds at 100 ticks a second
};
let failed = false;
const sockets = [];
try {
  await new Promise((resolve, reject) => {
    child.stdout.on("data", (d) => d.toString().includes("serving tables") && resolve());
    child.on("exit", (code) => reject(new Error(`the server exited with ${code}`)));
  });
  // One connection closed first: the sanitized build checks a virtual
  // call the first time it meets its type, with a pipe of its own, which it
  // cannot open once the descriptors are gone.
  const first = net.connect(port, "127.0.0.1");
  await new Promise((r) => first.on("connect", r));
  first.end();
  await t.sleep(200);
  for (let i = 0; i < 60; ++i) {
    const s = net.connect(port, "127.0.0.1");
    s.on("error", () => {});
    sockets.push(s);
  }
  await t.sleep(300);
  const before = cpu();
  await t.sleep(2000);
  const used = cpu() - before;
  assert.ok(used < 0.5, `the server used ${used} s of CPU in 2 s while out of descriptors`);
  for (const s of sockets) s.destroy();
  await t.sleep(300);
  const answer = await fetch(`http://127.0.0.1:${port}/`);
  assert.equal(answer.status, 200, "the server does not answer once the crowd has gone");
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  for (const s of sockets) s.destroy();
  child.kill("SIGTERM");
  await new Promise((r) => (child.exitCode !== null ? r() : child.on("exit", r)));
  rmSync(state, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
