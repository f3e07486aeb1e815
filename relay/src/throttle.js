// Token buckets for attempts: `capacity` at once, then one more every
// `refillMs`. The clock is injected so tests can step it.

export class Bucket {
  constructor(capacity, refillMs, now = Date.now) {
    this.capacity = capacity;
    this.refillMs = refillMs;
    this.now = now;
    this.tokens = capacity;
    this.at = now();
  }

  refill() {
    const t = this.now();
    const gained = Math.floor((t - this.at) / this.refillMs);
    if (gained > 0) {
      this.tokens = Math.min(this.capacity, this.tokens + gained);
      this.at = this.tokens === this.capacity ? t : this.at + gained * this.refillMs;
    }
  }

  available() {
    this.refill();
    return this.tokens > 0;
  }

  // Takes one token; false when there was none.
  take() {
    this.refill();
    if (this.tokens === 0) return false;
    this.tokens--;
    return true;
  }

  // Returns a token taken for an attempt that turned out fine.
  giveBack() {
    this.refill();
    this.tokens = Math.min(this.capacity, this.tokens + 1);
  }

  full() {
    this.refill();
    return this.tokens === this.capacity;
  }
}

// One bucket per key (an address, an account), at most `maxKeys` of them:
// full buckets are forgotten first, then the oldest.
export class Buckets {
  constructor(capacity, refillMs, now = Date.now, maxKeys = 10000) {
    Object.assign(this, { capacity, refillMs, now, maxKeys });
    this.map = new Map();
  }

  get(key) {
    let b = this.map.get(key);
    if (!b) {
      if (this.map.size >= this.maxKeys) this.prune();
      b = new Bucket(this.capacity, this.refillMs, this.now);
      this.map.set(key, b);
    }
    return b;
  }

  available(key) {
    const b = this.map.get(key);
    return b ? b.available() : true;
  }

  take(key) {
    return this.get(key).take();
  }

  full(key) {
    const b = this.map.get(key);
    return b ? b.full() : true;
  }

  prune() {
    for (const [k, b] of this.map) if (b.full()) this.map.delete(k);
    while (this.map.size >= this.maxKeys) this.map.delete(this.map.keys().next().value);
  }
}
