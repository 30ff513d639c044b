// The PC keyboard from a browser's keys: each key the game knows as a
// number, its character code (code page 437), or 256 + the scan code of an
// extended key (the function keys, Alt and a letter, the arrows). The
// game's page and the tables' page both read keys with it.
import { cp437Byte } from "./cp437.js";

export const EXTENDED = 256;
export const ENTER = 13;
export const BACKSPACE = 8;
export const ESCAPE = 27;

// Scan codes of the letter keys A..Z, for Alt and a letter.
const LETTER_SCANS = [30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44];
const NAMED = {
  Enter: ENTER,
  Backspace: BACKSPACE,
  Escape: ESCAPE,
  Tab: 9,
  Home: EXTENDED + 71,
  ArrowUp: EXTENDED + 72,
  PageUp: EXTENDED + 73,
  ArrowLeft: EXTENDED + 75,
  ArrowRight: EXTENDED + 77,
  End: EXTENDED + 79,
  ArrowDown: EXTENDED + 80,
  PageDown: EXTENDED + 81,
  Insert: EXTENDED + 82,
  Delete: EXTENDED + 83,
};

export function functionKey(n) {
  return EXTENDED + 58 + n;
}
export function altLetter(letter) {
  return EXTENDED + LETTER_SCANS[letter.toUpperCase().charCodeAt(0) - 65];
}

// The key of a keydown event, or null when the game has no use for it (the
// browser keeps it then: F11, F12, and Ctrl with most letters).
export function pcKey(event) {
  const key = event.key;
  const f = /^F([1-9]|10)$/.exec(key);
  if (f) return event.altKey || event.ctrlKey || event.metaKey ? null : functionKey(Number(f[1]));
  if (event.metaKey) return null;
  if (event.altKey && !event.ctrlKey) {
    const m = /^Key([A-Z])$/.exec(event.code);
    return m ? altLetter(m[1]) : null;
  }
  if (event.ctrlKey) {
    // The plain alias keys that need Ctrl: Ctrl-P quits, Ctrl-_ saves, Ctrl-L redraws.
    if (event.code === "KeyP") return 16;
    if (event.code === "KeyL") return 12;
    if (event.code === "Minus" && event.shiftKey) return 31;
    return null;
  }
  if (key in NAMED) return NAMED[key];
  if ([...key].length === 1) return cp437Byte(key);
  return null;
}

// Typed text (from a phone's keyboard): the keys of its characters.
export function keysOfText(text) {
  const keys = [];
  for (const ch of text) {
    const byte = ch === "\n" ? ENTER : cp437Byte(ch);
    if (byte !== null) keys.push(byte);
  }
  return keys;
}

// The on-screen key bar: the keys a phone lacks or a browser will not give up.
export const KEY_BAR = [
  ...Array.from({ length: 10 }, (_, i) => [`F${i + 1}`, functionKey(i + 1)]),
  ["Alt-S", altLetter("S")],
  ["Alt-Q", altLetter("Q")],
  ["Esc", ESCAPE],
  ["Enter", ENTER],
];
