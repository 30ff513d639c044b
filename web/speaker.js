// The PC speaker in Web Audio: one square wave whose frequency and on/off
// follow the game's tones on the game's own timeline, a small fixed delay
// behind. Browsers let sound start only from a click or a key: start()
// is called from one. While nothing has sounded for a while the audio is
// suspended, so a still page costs nothing.
const LATENCY_S = 0.03;
const VOLUME = 0.08;
const REST_AFTER_MS = 1500;

export class Speaker {
  constructor(now = () => performance.now()) {
    this.now = now;
    this.ctx = null;
    this.started = false;
    // Every tone as the game gave it: { atMs, hertz } on the game's timeline,
    // and `audioTime`, when the audio graph sets it.
    this.log = [];
    this.lastAudioTime = 0;
    this.offset = null;
    this.restTimer = null;
  }

  // From a user's click or key: sound may start.
  start() {
    if (this.started) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    this.ctx = new Context();
    this.oscillator = this.ctx.createOscillator();
    this.oscillator.type = "square";
    this.gain = this.ctx.createGain();
    this.gain.gain.value = 0;
    this.oscillator.connect(this.gain).connect(this.ctx.destination);
    this.oscillator.start();
    this.started = true;
    this.rest();
  }

  // The tone becomes `hertz` (18 or less: silence) at `atMs` of the game's
  // timeline (performance.now()'s clock).
  tone(hertz, atMs) {
    const entry = { atMs, hertz, audioTime: null };
    this.log.push(entry);
    if (!this.started) return;
    if (this.ctx.state === "suspended" && hertz > 18) this.ctx.resume();
    // The game's timeline moved onto the audio clock by a fixed offset, so
    // that lengths stay exact; set again when the two have drifted apart
    // (the audio rested, or the game fell behind).
    let t = atMs / 1000 + this.offset;
    if (this.offset === null || t < this.ctx.currentTime || t > this.ctx.currentTime + 4 * LATENCY_S) {
      this.offset = this.ctx.currentTime + LATENCY_S - this.now() / 1000;
      t = Math.max(atMs / 1000 + this.offset, this.ctx.currentTime);
    }
    t = Math.max(t, this.lastAudioTime);
    this.lastAudioTime = t;
    entry.audioTime = t;
    if (hertz > 18) this.oscillator.frequency.setValueAtTime(hertz, t);
    this.gain.gain.setValueAtTime(hertz > 18 ? VOLUME : 0, t);
    clearTimeout(this.restTimer);
    if (hertz <= 18) this.rest();
  }

  rest() {
    clearTimeout(this.restTimer);
    this.restTimer = setTimeout(() => {
      if (this.ctx && this.ctx.state === "running") this.ctx.suspend();
    }, REST_AFTER_MS);
  }
}
