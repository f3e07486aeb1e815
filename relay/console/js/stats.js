// Rolling figures for the overlay: updates per second and kbit/s over the
// last two seconds, and the size of the last update.
export class Stats {
  constructor(windowMs = 2000, now = () => performance.now()) {
    this.windowMs = windowMs;
    this.now = now;
    this.events = [];
    this.last = 0;
    this.total = 0;
    this.totalBytes = 0;
  }

  add(bytes) {
    const t = this.now();
    this.events.push([t, bytes]);
    this.last = bytes;
    this.total++;
    this.totalBytes += bytes;
    this.trim(t);
  }

  trim(t) {
    while (this.events.length && t - this.events[0][0] > this.windowMs) this.events.shift();
  }

  summary() {
    this.trim(this.now());
    const secs = this.windowMs / 1000;
    const bytes = this.events.reduce((s, e) => s + e[1], 0);
    return { perSecond: this.events.length / secs, kbitPerSecond: (bytes * 8) / 1000 / secs, lastBytes: this.last };
  }
}
