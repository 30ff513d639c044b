// The PC speaker in Web Audio: one square wave whose frequency and on/off
// follow the game's tones on the game's own timeline, a small delay
// behind. Browsers let sound start only from a click or a key: start() is
// called from one. While nothing has sounded for a while the audio is
// suspended, so a still page costs nothing.
const LATENCY_S = 0.05;
// At most this far behind the screen, however busy the machine.
const MAX_LATENCY_S = 0.25;
// How far ahead of the audio clock the game's timeline may run before the
// two are set again (the game's clock lags real time by up to 0.1 s).
const AHEAD_S = 0.15;
const VOLUME = 0.08;
const REST_AFTER_MS = 1500;

export class Speaker {
  constructor() {
    this.ctx = null;
    this.started = false;
    // Every tone as the game gave it: { atMs, hertz } on the game's timeline,
    // and `audioTime`, when the audio graph sets it (`lateS` when it came
    // that late for the audio clock).
    this.log = [];
    this.lastAudioTime = 0;
    this.offset = null;
    this.margin = LATENCY_S;
    this.held = [];
    this.resting = false;
    this.sounding = false;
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
    clearTimeout(this.restTimer);
    // A resting audio clock stands still (or is about to) until it runs
    // again: the changes wait for it, and go to the graph with their
    // spacing kept.
    if ((this.resting || this.ctx.state !== "running") && (hertz > 18 || this.held.length > 0)) {
      this.held.push(entry);
      if (this.held.length === 1) {
        const release = () => {
          this.resting = false;
          const held = this.held.splice(0);
          this.anchor(held[0].atMs);
          for (const e of held) this.schedule(e);
        };
        this.ctx.resume().then(release, release);
      }
      return;
    }
    this.schedule(entry);
  }

  // The game's timeline moved onto the audio clock by a fixed offset, so
  // that lengths stay exact. Set again when a change would come too late
  // (the page was held up longer than the margin: what sounds now runs on,
  // and the margin grows for next time), or when the audio is silent with
  // nothing left to play and the change is far ahead (a tone that sounds is
  // never cut short). Always set from the game's timeline, not from now,
  // so that the changes after it keep the game's spacing however far behind
  // the game's clock runs.
  schedule(entry) {
    const now = this.ctx.currentTime;
    const t = this.offset === null ? -Infinity : entry.atMs / 1000 + this.offset;
    if (t < now) {
      if (this.offset !== null) {
        entry.lateS = now - t;
        this.margin = Math.min(MAX_LATENCY_S, Math.max(2 * this.margin, now - t + LATENCY_S));
      }
      this.anchor(entry.atMs);
    } else if (t > now + this.margin + AHEAD_S && !this.sounding && this.lastAudioTime <= now) {
      this.margin = Math.max(LATENCY_S, this.margin / 2);
      this.anchor(entry.atMs);
    }
    // The game's clock can step back a little (a key cut a wait short).
    const at = Math.max(entry.atMs / 1000 + this.offset, this.lastAudioTime);
    this.lastAudioTime = at;
    this.sounding = entry.hertz > 18;
    entry.audioTime = at;
    if (entry.hertz > 18) this.oscillator.frequency.setValueAtTime(entry.hertz, at);
    this.gain.gain.setValueAtTime(entry.hertz > 18 ? VOLUME : 0, at);
    if (entry.hertz <= 18) this.rest();
  }

  // `atMs` of the game's timeline sounds the margin from now.
  anchor(atMs) {
    this.offset = this.ctx.currentTime + this.margin - atMs / 1000;
  }

  rest() {
    clearTimeout(this.restTimer);
    this.restTimer = setTimeout(() => {
      if (this.ctx.state !== "running") return;
      this.resting = true;
      this.ctx.suspend();
    }, REST_AFTER_MS);
  }
}
