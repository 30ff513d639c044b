// A seat at an online table, or its watch link: the screen the server
// sends in the cell protocol (changed cells, the cursor, tones, whose turn
// it is), and, at a seat, the keys back. The link carries the table and its
// token; opening it again takes the seat back with the screen as it is.
import { loadGlyphs, TextScreen, WIDTH, HEIGHT, COLUMNS, ROWS } from "./screen.js";
import { pcKey, keysOfText, KEY_BAR, EXTENDED } from "./keys.js";
import { Speaker } from "./speaker.js";
import { cp437 } from "./cp437.js";

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);
const table = query.get("t") || "";
const token = query.get("k") || "";
const CELLS = 67; // 'C'
const TONE = 84; // 'T'
const PLAYERS = 80; // 'P'
const TURN = 87; // 'W'
const NAME = 78; // 'N'

function say(text) {
  $("status").textContent = text;
}

// What the tests look at: the cells as text, and every word from the server.
const watch = { seat: null, turn: 0, players: 0, names: {}, over: null, words: [], tones: [], opened: 0 };
window.nebulaTable = watch;

const cells = new Uint8Array(COLUMNS * ROWS * 2);
for (let i = 0; i < cells.length; i += 2) {
  cells[i] = 0x20;
  cells[i + 1] = 0x07;
}
watch.row = (n) => {
  let s = "";
  for (let c = 0; c < COLUMNS; ++c) s += String.fromCharCode(cells[((n - 1) * COLUMNS + c) * 2]);
  return s.trimEnd();
};
watch.text = () => Array.from({ length: ROWS }, (_, i) => watch.row(i + 1)).join("\n");

let screen = null;
let speaker = null;
let socket = null;

function applyCells(m) {
  let at = 4;
  while (at + 3 <= m.length) {
    const row = m[at];
    const column = m[at + 1];
    const length = m[at + 2];
    at += 3;
    const start = ((row - 1) * COLUMNS + column - 1) * 2;
    cells.set(m.subarray(at, at + 2 * length), start);
    at += 2 * length;
  }
  screen.show(cells, m[1], m[2]);
  screen.setReading(m[3] === 1);
}

// A player as the game names him: his seat, and his name once typed.
const who = (n) => `player ${n}${watch.names[n] ? ` (${watch.names[n]})` : ""}`;

function showTurn() {
  if (watch.over !== null) return;
  if (watch.seat === 0) say(watch.turn ? `You watch: ${who(watch.turn)} has the turn.` : "You watch the table.");
  else if (watch.turn === watch.seat) say("Your turn.");
  else if (watch.turn) say(`${who(watch.turn).replace("p", "P")} has the turn; your keys wait for yours.`);
  else say(watch.seat === 1 ? "The screens between turns: you answer them." : `The screens between turns: ${who(1)} answers them.`);
}

function binary(m) {
  if (m[0] === CELLS) applyCells(m);
  else if (m[0] === TONE) {
    const hertz = m[1] | (m[2] << 8);
    watch.tones.push(hertz);
    speaker.tone(hertz, performance.now());
  } else if (m[0] === PLAYERS) watch.players = m[1];
  else if (m[0] === NAME) {
    watch.names[m[1]] = String.fromCharCode(...Array.from(m.subarray(2), (b) => cp437[b])).trim();
    showTurn();
  } else if (m[0] === TURN) {
    watch.turn = m[1];
    showTurn();
  }
}

function words(w) {
  watch.words.push(w);
  if (w.type === "hello") {
    watch.seat = w.seat;
    watch.turn = w.turn;
    watch.players = w.players;
    $("role").textContent = w.seat ? `You play at seat ${w.seat}.` : "You watch this table.";
    showTurn();
  } else if (w.type === "over") {
    watch.over = w.text;
    say(w.text);
  }
}

function connect() {
  const scheme = location.protocol === "https:" ? "wss" : "ws";
  socket = new WebSocket(`${scheme}://${location.host}/ws?t=${encodeURIComponent(table)}&k=${encodeURIComponent(token)}`);
  socket.binaryType = "arraybuffer";
  socket.onopen = () => ++watch.opened;
  socket.onmessage = (e) => (typeof e.data === "string" ? words(JSON.parse(e.data)) : binary(new Uint8Array(e.data)));
  socket.onclose = () => {
    if (watch.over !== null) return;
    // The network went away: the seat is kept, and taken again.
    say("The connection was lost; connecting again...");
    setTimeout(connect, 1000);
  };
}

function press(key) {
  if (!socket || socket.readyState !== WebSocket.OPEN || !watch.seat) return;
  socket.send(new Uint8Array([75, key >= EXTENDED ? 1 : 0, key & 0xff]));
}

function fitScreen(canvas) {
  const box = $("screen-box");
  const width = Math.min(box.clientWidth, (box.clientHeight || innerHeight) / (3 / 4));
  canvas.style.width = `${Math.floor(width)}px`;
  canvas.style.height = `${Math.floor(width * 0.75)}px`;
}

async function start() {
  say("Looking for the table...");
  const answer = await fetch(`/api/table?t=${encodeURIComponent(table)}&k=${encodeURIComponent(token)}`);
  const info = await answer.json().catch(() => ({ error: "The server did not answer." }));
  if (!answer.ok) {
    watch.over = info.error;
    say(info.error);
    return;
  }
  const glyphs = await loadGlyphs("Px_IBM_VGA9.ttf");
  const canvas = $("screen");
  screen = new TextScreen(canvas, glyphs);
  speaker = new Speaker();
  fitScreen(canvas);
  addEventListener("resize", () => fitScreen(canvas));
  const startSound = () => {
    if (speaker.started) return;
    speaker.start();
    $("sound-note").textContent = "Sound is on.";
  };
  const input = $("keys-in");
  const box = $("screen-box");
  let touch = false;
  const focus = () => (touch ? input : box).focus({ preventScroll: true });
  addEventListener("keydown", (event) => {
    if (![input, box, document.body].includes(event.target)) return;
    startSound();
    const key = pcKey(event);
    if (key === null) return;
    event.preventDefault();
    press(key);
  });
  input.addEventListener("input", () => {
    for (const key of keysOfText(input.value)) press(key);
    input.value = "";
  });
  box.addEventListener("pointerdown", (event) => {
    touch = event.pointerType === "touch";
    startSound();
    setTimeout(focus, 0);
  });
  for (const [label, key] of KEY_BAR) {
    const b = document.createElement("button");
    b.textContent = label;
    b.addEventListener("pointerdown", (e) => e.preventDefault());
    b.onclick = () => {
      startSound();
      press(key);
      focus();
    };
    $("key-bar").append(b);
  }
  $("full-screen").onclick = () => {
    box.requestFullscreen?.().then(() => fitScreen(canvas));
    focus();
  };
  connect();
  focus();
}

start().catch((error) => say(`The table could not open: ${error.message || error}`));
