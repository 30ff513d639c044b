// On a phone: played with the on-screen key bar alone, the page puts a text
// field in focus once the game reads a line (so the phone's keyboard comes
// up), and what that keyboard types reaches the game.
import assert from "node:assert/strict";
import { KnownDevices } from "puppeteer-core";
import { setUp, rowText } from "./browser.mjs";

const { server, browser } = await setUp();
let failed = false;
try {
  const page = await browser.newPage();
  await page.emulate(KnownDevices["Pixel 5"]);
  page.on("pageerror", (e) => console.error(`page error: ${e.message}`));
  await page.evaluateOnNewDocument(() => (window.nebulaWatch = {}));
  await page.goto(`${server.url}?seed=22&speed=0`);
  const waits = () => page.evaluate(() => window.nebulaWatch.waits?.length ?? 0);
  const lastWait = () => page.evaluate(() => window.nebulaWatch.waits.at(-1));
  await page.waitForFunction(() => window.nebulaWatch.waits?.length > 0, { timeout: 30000 });

  // Enter on the key bar, tapped, until the game reads a line.
  const enter = await page.evaluateHandle(() => [...document.querySelectorAll("#key-bar button")].find((b) => b.textContent === "Enter"));
  for (let taps = 0; !(await lastWait()).line; ++taps) {
    assert.ok(taps < 5, "the game reads a line within a few taps of Enter");
    const before = await waits();
    await enter.tap();
    await page.waitForFunction((n) => window.nebulaWatch.waits.length > n, { timeout: 10000 }, before);
  }
  const focused = await page.evaluate(() => {
    const e = document.activeElement;
    const editable = (e instanceof HTMLInputElement && !e.readOnly && !e.disabled) || e instanceof HTMLTextAreaElement || e.isContentEditable;
    return { editable, what: e.id || e.tagName };
  });
  assert.ok(focused.editable, `an editable field has the focus while the game reads a line (${focused.what} has it)`);

  // The phone's keyboard gives text, not keys: the character reaches the
  // game, which shows it where the line is read.
  const { row, column } = await lastWait();
  const before = await waits();
  await page.keyboard.sendCharacter("N");
  await page.waitForFunction((n) => window.nebulaWatch.waits.length > n, { timeout: 10000 }, before);
  const typed = await lastWait();
  assert.equal(typed.line, true, "the game reads the line on");
  // The character where the cursor stood (its row and column count from 1).
  const at = ((row - 1) * 80 + column - 1) * 4;
  assert.equal(String.fromCharCode(parseInt(typed.cells.substr(at, 2), 16)), "N", `the typed character is on the game's screen: ${rowText(typed.cells, row)}`);
  console.log("on a touch screen a line read puts a text field in focus, and its text reaches the game");
} catch (e) {
  failed = true;
  console.error(e.message);
} finally {
  await browser.close();
  server.stop();
}
process.exit(failed ? 1 : 0);
