// The PC's text screen on a canvas: 80 x 25 cells of 9 x 16 dots (720 x 400),
// each its glyph from the PC font in one of the sixteen colours, blinking
// text, and the underline cursor while a line is read, shown at any size
// with every dot row and column as large as the next. The game's page and
// the tables' page both draw with it; it knows nothing of where the cells
// come from.
import { cp437 } from "./cp437.js";

export const COLUMNS = 80;
export const ROWS = 25;
export const GLYPH_WIDTH = 9;
export const GLYPH_HEIGHT = 16;
export const WIDTH = COLUMNS * GLYPH_WIDTH;
export const HEIGHT = ROWS * GLYPH_HEIGHT;
// Half a blink: as on the PC, on and off from the start, whatever happens.
export const BLINK_HALF_MS = 500;
// The cursor: lines 13 and 14 of its cell, in the cell's text colour.
const CURSOR_FIRST_LINE = 13;
const CURSOR_LAST_LINE = 14;

// The sixteen colours as the PC's text mode shows them; brown is 0xAA5500.
export const PALETTE = [
  0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff,
];
// Which of `dots` dots each of `pixels` pixels covers, and how much of each:
// pixel p covers the dots from first[p] on, count[p] of them, dot k of
// them by weight[p * most + k] (the weights of a pixel add up to 1).
function coverage(dots, pixels) {
  const most = Math.ceil(dots / pixels) + 1;
  const first = new Int32Array(pixels);
  const count = new Int32Array(pixels);
  const weight = new Float32Array(pixels * most);
  for (let p = 0; p < pixels; ++p) {
    // In whole units: a dot is `pixels` long, a pixel `dots`.
    const from = p * dots;
    const to = from + dots;
    first[p] = Math.floor(from / pixels);
    for (let d = first[p]; d * pixels < to && d < dots; ++d) {
      const covered = Math.min(to, (d + 1) * pixels) - Math.max(from, d * pixels);
      weight[p * most + count[p]++] = covered / dots;
    }
  }
  return { first, count, weight, most };
}

// A pixel from the `n` dots it covers, `step` apart in `from` from `i` on,
// dot k by weight[w + k] (each a canvas pixel, little-endian RGBA): one
// colour as it is, several mixed.
function blend(from, i, step, n, weight, w) {
  const one = from[i];
  let k = 1;
  while (k < n && from[i + k * step] === one) ++k;
  if (k === n) return one;
  let r = 0;
  let g = 0;
  let b = 0;
  for (k = 0; k < n; ++k, i += step) {
    const c = from[i];
    const f = weight[w + k];
    r += (c & 0xff) * f;
    g += ((c >>> 8) & 0xff) * f;
    b += ((c >>> 16) & 0xff) * f;
  }
  return (0xff000000 | (Math.round(b) << 16) | (Math.round(g) << 8) | Math.round(r)) >>> 0;
}

// The same as the canvas's pixels hold them (little-endian RGBA).
const PIXELS = PALETTE.map((c) => (0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | (c >> 16)) >>> 0);

// Loads the font as a web font and draws its 256 glyphs once, each as 16
// rows of 9 dots (bit 8 the leftmost): a dot is on where the font covers at
// least half of it. The font is drawn for 16 pixels, so every dot is whole.
export async function loadGlyphs(url, family = "NebulaPC") {
  const face = new FontFace(family, `url(${url})`);
  await face.load();
  document.fonts.add(face);
  const canvas = document.createElement("canvas");
  canvas.width = GLYPH_WIDTH * 2;
  canvas.height = GLYPH_HEIGHT * 2;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  ctx.font = `${GLYPH_HEIGHT}px ${family}`;
  ctx.textBaseline = "alphabetic";
  const ascent = Math.round(ctx.measureText("\u2588").fontBoundingBoxAscent);
  const glyphs = new Uint16Array(256 * GLYPH_HEIGHT);
  for (let code = 1; code < 255; ++code) {
    if (code === 32) continue;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = "#fff";
    ctx.fillText(String.fromCodePoint(cp437[code]), 0, ascent);
    const dots = ctx.getImageData(0, 0, GLYPH_WIDTH, GLYPH_HEIGHT).data;
    for (let y = 0; y < GLYPH_HEIGHT; ++y) {
      let row = 0;
      for (let x = 0; x < GLYPH_WIDTH; ++x) {
        if (dots[(y * GLYPH_WIDTH + x) * 4 + 3] >= 128) row |= 1 << (GLYPH_WIDTH - 1 - x);
      }
      glyphs[code * GLYPH_HEIGHT + y] = row;
    }
  }
  return glyphs;
}

export class TextScreen {
  // `canvas` shows the screen (720 x 400 until fit() says otherwise);
  // `glyphs` comes from loadGlyphs.
  constructor(canvas, glyphs, now = () => performance.now()) {
    this.canvas = canvas;
    this.ctx = canvas.getContext("2d");
    this.glyphs = glyphs;
    this.now = now;
    this.image = this.ctx.createImageData(WIDTH, HEIGHT);
    this.dots = new Uint32Array(this.image.data.buffer);
    this.cells = new Uint8Array(COLUMNS * ROWS * 2);
    for (let i = 0; i < this.cells.length; i += 2) this.cells[i + 1] = 0x07;
    this.cursor = { column: 1, row: 1 };
    this.reading = false;
    this.blinkEpoch = now();
    this.timer = null;
    // Text rows changed since the canvas was last drawn, drawn at the next frame.
    this.changed = { first: ROWS, last: -1 };
    this.frame = null;
    this.fit(WIDTH, HEIGHT, 1);
    this.paintAll();
  }

  // Blinking text and the cursor show in this half of the blink.
  blinkOn() {
    return Math.floor((this.now() - this.blinkEpoch) / BLINK_HALF_MS) % 2 === 0;
  }

  // New cells (character and attribute byte, row by row) and the cursor
  // (1-based); only the cells that changed are drawn again.
  show(cells, cursorColumn, cursorRow) {
    const on = this.blinkOn();
    let first = ROWS;
    let last = -1;
    for (let i = 0; i < COLUMNS * ROWS; ++i) {
      if (cells[2 * i] === this.cells[2 * i] && cells[2 * i + 1] === this.cells[2 * i + 1]) continue;
      this.cells[2 * i] = cells[2 * i];
      this.cells[2 * i + 1] = cells[2 * i + 1];
      const row = Math.floor(i / COLUMNS);
      this.paintCell(i % COLUMNS, row, on);
      first = Math.min(first, row);
      last = Math.max(last, row);
    }
    const old = this.cursor;
    if (old.column !== cursorColumn || old.row !== cursorRow) {
      this.cursor = { column: cursorColumn, row: cursorRow };
      for (const c of [old, this.cursor]) {
        if (this.paintCursorCell(c, on)) {
          first = Math.min(first, c.row - 1);
          last = Math.max(last, c.row - 1);
        }
      }
    }
    this.flush(first, last);
    this.schedule();
  }

  // Whether the game reads a line: the cursor shows, blinking, only then.
  setReading(reading) {
    if (reading === this.reading) return;
    this.reading = reading;
    const on = this.blinkOn();
    if (this.paintCursorCell(this.cursor, on)) this.flush(this.cursor.row - 1, this.cursor.row - 1);
    this.schedule();
  }

  paintAll() {
    const on = this.blinkOn();
    for (let row = 0; row < ROWS; ++row) for (let column = 0; column < COLUMNS; ++column) this.paintCell(column, row, on);
    this.flush(0, ROWS - 1);
  }

  // The cursor's cell again; false when the cursor is off the screen.
  paintCursorCell(c, on) {
    if (c.row < 1 || c.row > ROWS || c.column < 1) return false;
    this.paintCell(Math.min(c.column, COLUMNS) - 1, c.row - 1, on);
    return true;
  }

  paintCell(column, row, on) {
    const i = row * COLUMNS + column;
    const ch = this.cells[2 * i];
    const attr = this.cells[2 * i + 1];
    const fg = PIXELS[attr & 0x0f];
    const bg = PIXELS[(attr >> 4) & 0x07];
    const hidden = (attr & 0x80) !== 0 && !on;
    const cursorHere =
      this.reading && on && this.cursor.row - 1 === row && Math.min(this.cursor.column, COLUMNS) - 1 === column;
    let at = row * GLYPH_HEIGHT * WIDTH + column * GLYPH_WIDTH;
    for (let y = 0; y < GLYPH_HEIGHT; ++y, at += WIDTH) {
      let bits = hidden ? 0 : this.glyphs[ch * GLYPH_HEIGHT + y];
      if (cursorHere && y >= CURSOR_FIRST_LINE && y <= CURSOR_LAST_LINE) bits = 0x1ff;
      for (let x = 0; x < GLYPH_WIDTH; ++x) this.dots[at + x] = (bits >> (GLYPH_WIDTH - 1 - x)) & 1 ? fg : bg;
    }
  }

  // Shows the screen `width` x `height` CSS pixels large, in whole pixels
  // of the display. Each pixel shows the dots it covers, each as much as
  // it covers of it: every dot row and column then weighs the same, where
  // stretching the dots would make some one pixel larger than others. At a
  // whole multiple (1 included) every dot is a block of whole pixels.
  fit(width, height, pixelRatio = devicePixelRatio) {
    const w = Math.max(1, Math.round(width * pixelRatio));
    const h = Math.max(1, Math.round(height * pixelRatio));
    this.canvas.style.width = `${w / pixelRatio}px`;
    this.canvas.style.height = `${h / pixelRatio}px`;
    this.canvas.style.imageRendering = "pixelated";
    if (this.shown && this.shown.width === w && this.shown.height === h) return;
    this.canvas.width = w;
    this.canvas.height = h;
    this.shown = this.ctx.createImageData(w, h);
    this.across = coverage(WIDTH, w);
    this.down = coverage(HEIGHT, h);
    // Each dot row as the columns of the display show it, red, green, blue.
    this.shownDots = new Uint32Array(this.shown.data.buffer);
    this.rows = new Uint32Array(HEIGHT * w);
    this.flush(0, ROWS - 1);
  }

  // Text rows to draw again: at the next frame, so that a game that
  // changes the screen many times a frame (a fast replay) draws it once.
  flush(firstRow, lastRow) {
    if (lastRow < firstRow) return;
    this.changed.first = Math.min(this.changed.first, firstRow);
    this.changed.last = Math.max(this.changed.last, lastRow);
    if (this.frame === null) this.frame = requestAnimationFrame(() => this.draw());
  }

  // Draws the changed rows on the canvas now.
  draw() {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
    const { first, last } = this.changed;
    this.changed = { first: ROWS, last: -1 };
    if (last < first) return;
    const top = first * GLYPH_HEIGHT;
    const bottom = (last + 1) * GLYPH_HEIGHT;
    const { width, height, data } = this.shown;
    if (width === WIDTH && height === HEIGHT) {
      this.ctx.putImageData(this.image, 0, 0, 0, top, WIDTH, bottom - top);
      return;
    }
    // Across each dot row, then down.
    const rows = this.rows;
    const dots = this.dots;
    const { first: xFirst, count: xCount, weight: xWeight, most: xMost } = this.across;
    for (let y = top; y < bottom; ++y) {
      for (let x = 0, at = y * width, from = y * WIDTH; x < width; ++x) {
        const n = xCount[x];
        const i = from + xFirst[x];
        rows[at + x] = n === 1 || (n === 2 && dots[i] === dots[i + 1]) ? dots[i] : blend(dots, i, 1, n, xWeight, x * xMost);
      }
    }
    const down = this.down;
    const firstShown = Math.floor((top * height) / HEIGHT);
    const lastShown = Math.min(height, Math.ceil((bottom * height) / HEIGHT));
    const shown = this.shownDots;
    for (let y = firstShown; y < lastShown; ++y) {
      const from = down.first[y] * width;
      const n = down.count[y];
      const w = y * down.most;
      const at = y * width;
      if (n === 1) shown.set(rows.subarray(from, from + width), at);
      else {
        for (let x = 0; x < width; ++x) {
          const i = from + x;
          shown[at + x] = n === 2 && rows[i] === rows[i + width] ? rows[i] : blend(rows, i, width, n, down.weight, w);
        }
      }
    }
    this.ctx.putImageData(this.shown, 0, 0, 0, firstShown, width, lastShown - firstShown);
  }

  anythingBlinks() {
    if (this.reading) return true;
    for (let i = 0; i < COLUMNS * ROWS; ++i) {
      const ch = this.cells[2 * i];
      if ((this.cells[2 * i + 1] & 0x80) !== 0 && ch !== 32 && ch !== 0 && ch !== 255) return true;
    }
    return false;
  }

  // One timer for the next half of the blink, only while anything blinks:
  // a still screen costs nothing.
  schedule() {
    if (this.timer !== null || !this.anythingBlinks()) return;
    const left = BLINK_HALF_MS - ((this.now() - this.blinkEpoch) % BLINK_HALF_MS);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.repaintBlinking();
      this.schedule();
    }, left + 1);
  }

  repaintBlinking() {
    const on = this.blinkOn();
    let first = ROWS;
    let last = -1;
    for (let i = 0; i < COLUMNS * ROWS; ++i) {
      if ((this.cells[2 * i + 1] & 0x80) === 0) continue;
      const row = Math.floor(i / COLUMNS);
      this.paintCell(i % COLUMNS, row, on);
      first = Math.min(first, row);
      last = Math.max(last, row);
    }
    if (this.reading && this.paintCursorCell(this.cursor, on)) {
      first = Math.min(first, this.cursor.row - 1);
      last = Math.max(last, this.cursor.row - 1);
    }
    this.flush(first, last);
  }
}
