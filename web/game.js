// The game's page: loads the font and the game, reads the saved games and
// recordings from the browser's storage and keeps them there, and is the
// game's device (Module.host): the screen, the keys, the clock and the
// speaker. Lists, downloads and takes saved games and recordings.
import { loadGlyphs, TextScreen, WIDTH, HEIGHT } from "./screen.js";
import { pcKey, keysOfText, KEY_BAR, ENTER } from "./keys.js";
import { Speaker } from "./speaker.js";
import { cp437Byte } from "./cp437.js";
import { Storage, storageProblem } from "./storage.js";

const SAVES = "/saves";
// What a wait gives the game instead of a key when the page has work for it.
const PAGE_WORK = -2;
const RECORDINGS = "/recordings";
const $ = (id) => document.getElementById(id);

// What the address asks for: ?seed=N&speed=X&mute&replay=NAME&scale=1&square.
const query = new URLSearchParams(location.search);
const gameArguments = [];
if (query.has("seed")) gameArguments.push("--seed", query.get("seed"));
if (query.has("speed")) gameArguments.push("--speed", query.get("speed"));
if (query.has("mute")) gameArguments.push("--mute");
if (query.has("replay")) gameArguments.push("--replay", `${RECORDINGS}/${query.get("replay")}`);

// One line on the page for whatever the game or the page has to say.
function say(text) {
  $("status").textContent = text;
}

// And one that stays while the browser does not keep the files.
function sayAboutStorage(error, atStart = false) {
  const line = $("storage-note");
  line.hidden = !error;
  if (!error) return;
  const why = storageProblem(error);
  const lasting = "last only while this page is open";
  line.textContent =
    why === "full"
      ? `The browser's storage is full: new saved games and recordings ${lasting}.`
      : atStart
        ? `The browser refused its storage (${why}): saved games and recordings ${lasting}.`
        : `The browser did not keep the files (${why}): new saved games and recordings ${lasting}.`;
}

const storage = new Storage([SAVES, RECORDINGS]);

// The game's clock: a run of pauses keeps its rhythm even when drawing
// takes a little time; far behind (the player was thinking) it starts again
// from now; a key brings it back to now.
class GameClock {
  constructor() {
    this.deadline = performance.now();
    // When it started again from now.
    this.restartedAt = [];
  }
  now() {
    const real = performance.now();
    if (this.deadline < real - 100) {
      this.deadline = real;
      this.restartedAt.push(real);
    }
    return this.deadline;
  }
  advance(ms) {
    this.deadline = this.now() + ms;
    return this.deadline;
  }
  keyTaken() {
    this.deadline = performance.now();
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What tests and benchmarks look at: set window.nebulaWatch = {} before the
// game starts (or any time) and it gathers the screen at every wait, the
// years' checksums and the ends of games.
function watch() {
  return window.nebulaWatch;
}

class Host {
  constructor(screen, speaker) {
    this.screen = screen;
    this.speaker = speaker;
    this.clock = new GameClock();
    this.keys = [];
    this.jobs = [];
    this.afterJob = false;
    this.waiter = null;
    this.lastYield = performance.now();
    this.inProgress = false;
    // Called when the game starts to read a line.
    this.onReadLine = null;
  }

  // --- the device ---------------------------------------------------------
  present(cells, column, row) {
    this.screen.show(cells, column, row);
    const w = watch();
    if (w && w.firstPresentAt === undefined) w.firstPresentAt = performance.now();
  }

  async nextKey(line) {
    if (!this.afterJob) {
      this.screen.setReading(line);
      if (line) this.onReadLine?.();
      const w = watch();
      if (w) {
        (w.waits ||= []).push({
          line,
          cells: hex(this.screen.cells),
          column: this.screen.cursor.column,
          row: this.screen.cursor.row,
          at: performance.now(),
          pausedMs: w.pausedMs || 0,
        });
      }
      if (!line) this.inProgress = true;
      // What was typed so far (the recording) is kept before the next key.
      this.keep();
    }
    this.afterJob = false;
    while (this.keys.length === 0 && this.jobs.length === 0) await new Promise((resolve) => (this.waiter = resolve));
    this.waiter = null;
    if (this.jobs.length) {
      this.afterJob = true;
      return PAGE_WORK;
    }
    this.screen.setReading(false);
    this.clock.keyTaken();
    this.lastYield = performance.now();
    return this.keys.shift();
  }

  // Work for the game to do the next time it waits for a key (it runs in
  // the game's own call, where the storage may be waited for): `job` is
  // its description in the game's memory. Gives the game's answer.
  runInGame(job) {
    return new Promise((resolve) => {
      this.jobs.push({ job, resolve });
      if (this.waiter) this.waiter();
    });
  }
  takeJob() {
    return this.jobs[0].job;
  }
  jobDone(result) {
    this.jobs.shift().resolve(result);
  }

  async pause(ms) {
    const w = watch();
    if (w) {
      w.firstPauseAt ??= performance.now();
      w.pausedMs = (w.pausedMs || 0) + ms;
    }
    const end = this.clock.advance(ms);
    const left = end - performance.now();
    // Past its end already: go on, but let the page draw now and then.
    if (left > 0) await sleep(left);
    else if (performance.now() - this.lastYield > 30) await sleep(0);
    else return;
    this.lastYield = performance.now();
  }

  tone(hertz) {
    this.speaker.tone(hertz, this.clock.now());
  }

  async keyWithin(ms) {
    if (this.keys.length === 0) {
      if (ms > 0) {
        const end = this.clock.advance(ms);
        await Promise.race([sleep(Math.max(0, end - performance.now())), new Promise((r) => (this.waiter = r))]);
        this.waiter = null;
        this.lastYield = performance.now();
      } else if (performance.now() - this.lastYield > 30) {
        await sleep(0);
        this.lastYield = performance.now();
      }
    }
    return this.keys.length > 0 ? this.keys.shift() : -1;
  }

  press(key) {
    this.keys.push(key);
    if (this.waiter) this.waiter();
  }

  // --- the game's news ------------------------------------------------------
  say(text) {
    this.lastSaid = text;
    say(text);
  }
  gameStarted(recording) {
    this.inProgress = false;
    // The game's time starts now, whatever the page did before.
    this.clock.keyTaken();
    const w = watch();
    if (w) {
      w.started = (w.started || 0) + 1;
      w.gameStartAt ??= performance.now();
    }
    listRecordings();
    if (recording) say(`Playing; the game is recorded as ${recording}.`);
  }
  year(year, checksum) {
    const w = watch();
    if (w) (w.years ||= []).push([year, checksum]);
  }
  async saved() {
    await this.keep();
    listSaves();
  }
  // Between games: gives PAGE_WORK for a job, 0 once Enter starts the next game.
  async gameOver(text) {
    if (!this.afterJob) {
      this.inProgress = false;
      await this.keep();
      listSaves();
      listRecordings();
      const w = watch();
      if (w) (w.ends ||= []).push(text);
      say(`${text[0].toUpperCase()}${text.slice(1)}. Press Enter for a new game.`);
      this.keys.length = 0;
    }
    this.afterJob = false;
    for (;;) {
      while (this.keys.length === 0 && this.jobs.length === 0) await new Promise((resolve) => (this.waiter = resolve));
      this.waiter = null;
      if (this.jobs.length) {
        this.afterJob = true;
        return PAGE_WORK;
      }
      if (this.keys.shift() === ENTER) break;
    }
    this.keys.length = 0;
    say("");
    return 0;
  }

  // --- the storage ---------------------------------------------------------
  // Writes the game's folders to the browser's storage: true once they are
  // kept. When they are not, the page's storage line says so until a write
  // goes in again; a storage refused at the start is never written.
  async keep() {
    const w = watch();
    const waits = w?.waits?.length || 0;
    const error = await storage.sync();
    if (storage.usable) sayAboutStorage(error);
    // Everything up to that wait is in the storage (or not, as the line says).
    if (w) w.keptWaits = Math.max(w.keptWaits || 0, waits);
    return !error;
  }
}

function hex(bytes) {
  let s = "";
  for (const b of bytes) s += b.toString(16).padStart(2, "0");
  return s;
}

let Module = null;
let host = null;

// --- saved games ---------------------------------------------------------
function saveNames() {
  const names = [];
  for (const file of Module.FS.readdir(SAVES)) {
    const m = /^(.*)\.ZR1$/.exec(file);
    if (m && !m[1].startsWith(".") && [2, 3, 4].every((k) => Module.FS.analyzePath(`${SAVES}/${m[1]}.ZR${k}`).exists))
      names.push(m[1]);
  }
  return names.sort();
}

function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function listSaves() {
  const list = $("saves");
  list.replaceChildren();
  for (const name of saveNames()) {
    const li = document.createElement("li");
    li.textContent = `${name} `;
    const button = document.createElement("button");
    button.textContent = "Download";
    button.dataset.save = name;
    button.onclick = () => {
      for (let k = 1; k <= 4; ++k) download(`${name}.ZR${k}`, Module.FS.readFile(`${SAVES}/${name}.ZR${k}`));
    };
    li.append(button);
    list.append(li);
  }
  if (!list.children.length) list.textContent = "none yet (Alt-S saves during a turn)";
}

// Takes uploaded .ZR1-.ZR4 files: each name needs all four, and they must
// be a whole saved game; the game's own save code writes them in.
async function uploadSaves(files) {
  const byName = new Map();
  for (const file of files) {
    const m = /^(.*)\.ZR([1-4])$/i.exec(file.name);
    if (!m) {
      say(`${file.name} is not a file of a saved game (NAME.ZR1 to NAME.ZR4); nothing was stored.`);
      return;
    }
    if (!byName.has(m[1])) byName.set(m[1], []);
    byName.get(m[1])[Number(m[2]) - 1] = new Uint8Array(await file.arrayBuffer());
  }
  const stored = [];
  for (const [name, parts] of byName) {
    if ([0, 1, 2, 3].some((k) => !parts[k])) {
      say(`${name} needs all four files, ${name}.ZR1 to ${name}.ZR4; nothing was stored for it.`);
      continue;
    }
    const code = await storeSave(name, parts);
    const problems = {
      1: `${name} is not a name the game can save under (at most 10 characters, no / or control characters)`,
      2: `${name} is not a whole saved game (its files are damaged or from something else)`,
      3: `${name} could not be written`,
    };
    if (code !== 0) {
      say(`${problems[code]}; nothing was stored for it.`);
      continue;
    }
    stored.push(name);
  }
  if (stored.length) {
    const kept = await host.keep();
    say(`${kept ? "Stored" : "Took, for as long as this page is open,"} ${stored.join(", ")}: type the name when the game asks to load a saved game.`);
  }
  listSaves();
}

// Hands an upload to the game (see Upload in src/web/main.cpp): the name,
// the four sizes and the bytes, laid out in the game's memory.
async function storeSave(name, parts) {
  const nameBytes = [];
  for (const ch of name) {
    const b = cp437Byte(ch);
    if (b === null) return 1;
    nameBytes.push(b);
  }
  const total = parts.reduce((n, p) => n + p.length, 0);
  const namePtr = Module._malloc(nameBytes.length + 1);
  const bytesPtr = Module._malloc(Math.max(1, total));
  const job = Module._malloc(24);
  Module.HEAPU8.set([...nameBytes, 0], namePtr);
  let at = bytesPtr;
  parts.forEach((p, k) => {
    Module.HEAPU8.set(p, at);
    at += p.length;
    Module.HEAP32[(job >> 2) + 1 + k] = p.length;
  });
  Module.HEAP32[job >> 2] = namePtr;
  Module.HEAP32[(job >> 2) + 5] = bytesPtr;
  const code = await host.runInGame(job);
  [namePtr, bytesPtr, job].forEach((p) => Module._free(p));
  return code;
}

// --- recordings ------------------------------------------------------------
function listRecordings() {
  const list = $("recordings");
  list.replaceChildren();
  // The games, each a file of its own under games/ (newest first), and
  // recordings taken from elsewhere beside them; last-game and
  // previous-game are links to two of the games.
  const FS = Module.FS;
  const isFile = (path) => FS.isFile(FS.lstat(path).mode);
  const games = FS.analyzePath(`${RECORDINGS}/games`).exists
    ? FS.readdir(`${RECORDINGS}/games`).filter((f) => !f.startsWith(".") && isFile(`${RECORDINGS}/games/${f}`))
    : [];
  const taken = FS.readdir(RECORDINGS).filter((f) => !f.startsWith(".") && isFile(`${RECORDINGS}/${f}`));
  const names = [...games.sort().reverse().map((f) => `games/${f}`), ...taken.sort()];
  for (const name of names) {
    const li = document.createElement("li");
    li.textContent = `${name} `;
    const get = document.createElement("button");
    get.textContent = "Download";
    get.onclick = () => download(`${name.replace(/^games\//, "").replace(/\.rec$/, "")}.rec`, FS.readFile(`${RECORDINGS}/${name}`));
    const replay = document.createElement("button");
    replay.textContent = "Replay";
    replay.onclick = () => {
      location.search = `?replay=${encodeURIComponent(name)}`;
    };
    li.append(get, " ", replay);
    list.append(li);
  }
  if (!names.length) list.textContent = "none yet";
}

// Takes an uploaded recording once the game's own reader accepts it.
async function uploadRecording(file) {
  const name = file.name.replace(/\.rec$/i, "").replace(/[^A-Za-z0-9_.-]/g, "_").replace(/^\.+/, "") || "recording";
  const scratch = `${RECORDINGS}/.upload`;
  Module.FS.writeFile(scratch, new Uint8Array(await file.arrayBuffer()));
  const ok = Module._nebula_check_recording(stringOnStack(scratch)) === 0;
  if (!ok) {
    say(`${file.name} cannot be replayed: ${host.lastSaid}; nothing was stored.`);
    Module.FS.unlink(scratch);
    return;
  }
  Module.FS.rename(scratch, `${RECORDINGS}/${name}`);
  const kept = await host.keep();
  say(`${kept ? "Stored" : "Took, for as long as this page is open,"} the recording ${name}: Replay plays it.`);
  listRecordings();
}

function stringOnStack(text) {
  const bytes = new TextEncoder().encode(text);
  const p = Module._malloc(bytes.length + 1);
  Module.HEAPU8.set([...bytes, 0], p);
  setTimeout(() => Module._free(p), 0);
  return p;
}

// --- the page ------------------------------------------------------------------
// The screen as large as its box lets it be, in the 4 : 3 shape (square
// dots with ?square); ?scale=1 shows each dot as one pixel of the display.
function fitScreen(screen) {
  if (query.get("scale") === "1") {
    screen.fit(WIDTH / devicePixelRatio, HEIGHT / devicePixelRatio);
    return;
  }
  const aspect = query.has("square") ? HEIGHT / WIDTH : 3 / 4;
  const box = $("screen-box");
  const width = Math.floor(Math.min(box.clientWidth, (box.clientHeight || innerHeight) / aspect));
  screen.fit(width, Math.floor(width * aspect));
}

async function start() {
  say("Loading the font and the game...");
  // The storage is read while the font and the game load.
  const reading = storage.read();
  const glyphs = await loadGlyphs("Px_IBM_VGA9.ttf");
  const canvas = $("screen");
  const screen = new TextScreen(canvas, glyphs);
  const speaker = new Speaker();
  host = new Host(screen, speaker);
  window.nebulaPage = { screen, speaker, host };
  fitScreen(screen);
  addEventListener("resize", () => fitScreen(screen));

  const input = $("keys-in");
  const soundNote = $("sound-note");
  const startSound = () => {
    if (speaker.started) return;
    speaker.start();
    soundNote.textContent = query.has("mute") ? "Sound is off (F9 switches it)." : "Sound is on (F9 switches it).";
  };
  // Keys go to the screen itself; on a touch screen to a hidden text field,
  // so that its keyboard comes up. (A focused text field's caret would keep
  // the page drawing, so a desktop does without it.) A touch anywhere on
  // the page, the key bar's too, makes it a touch screen.
  const box = $("screen-box");
  let touch = matchMedia("(pointer: coarse)").matches;
  addEventListener("pointerdown", (event) => (touch = event.pointerType === "touch"), true);
  const focus = () => (touch ? input : box).focus({ preventScroll: true });
  // A line to type on a touch screen: the text field takes the keys, and
  // the phone's keyboard comes up for them (unless the player is busy
  // elsewhere on the page).
  host.onReadLine = () => {
    if (touch && [box, document.body].includes(document.activeElement)) input.focus({ preventScroll: true });
  };
  addEventListener("keydown", (event) => {
    if (![input, box, document.body].includes(event.target)) return;
    startSound();
    const key = pcKey(event);
    if (key === null) return;
    event.preventDefault();
    host.press(key);
  });
  // A phone's keyboard gives text rather than keys.
  input.addEventListener("input", () => {
    for (const key of keysOfText(input.value)) host.press(key);
    input.value = "";
  });
  box.addEventListener("pointerdown", () => {
    startSound();
    setTimeout(focus, 0);
  });
  const bar = $("key-bar");
  for (const [label, key] of KEY_BAR) {
    const b = document.createElement("button");
    b.textContent = label;
    b.addEventListener("pointerdown", (e) => e.preventDefault());
    b.onclick = () => {
      startSound();
      host.press(key);
      focus();
    };
    bar.append(b);
  }
  $("full-screen").onclick = () => {
    $("screen-box").requestFullscreen?.().then(() => fitScreen(screen));
    focus();
  };
  $("upload-saves").onchange = (e) => uploadSaves([...e.target.files]).finally(() => (e.target.value = ""));
  $("upload-recording").onchange = (e) => {
    if (e.target.files[0]) uploadRecording(e.target.files[0]).finally(() => (e.target.value = ""));
  };
  addEventListener("beforeunload", (event) => {
    if (!host.inProgress) return;
    event.preventDefault();
    event.returnValue = "";
  });
  addEventListener("pagehide", () => host.keep());

  Module = await createNebula({
    host,
    arguments: gameArguments,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
  Module.host = host;
  window.nebulaPage.module = Module;
  const refused = await reading;
  storage.fill(Module.FS);
  sayAboutStorage(refused, true);
  listSaves();
  listRecordings();
  say("");
  focus();
  Module.callMain(gameArguments);
}

start().catch((error) => say(`The game could not start: ${error.message || error}`));
