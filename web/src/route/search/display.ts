// What the page derives from an open route: the boat's state at a time, the thinned isochrones and
// the fronts kept "along the route".
import type { RouteAnswer, RoutePoint } from './answer';
import type { Isochrone } from '../../state/routing';
import { EARTH_NM } from './request';
import type { RouteState } from '../../state/registries';

const rad = Math.PI / 180;

// The state at `t` (ms), null outside [start, end]; the end itself has the last point's state.
export function stateAt(points: readonly RoutePoint[], times: readonly number[], t: number): RouteState | null {
  const n = points.length;
  if (!n || !(t >= times[0]) || t > times[n - 1]) return null;
  let lo = 0;
  let hi = n - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (times[mid] <= t) lo = mid;
    else hi = mid;
  }
  const i = n === 1 || t < times[hi] ? lo : hi;
  const a = points[i];
  const b = points[Math.min(i + 1, n - 1)];
  const span = times[Math.min(i + 1, n - 1)] - times[i];
  const f = span > 0 ? (t - times[i]) / span : 0;
  const turn = ((((b.twd - a.twd) % 360) + 540) % 360) - 180;
  return {
    t,
    lat: a.lat + (b.lat - a.lat) * f,
    lon: a.lon + (b.lon - a.lon) * f,
    heading: a.heading,
    twa: a.twa,
    steer: a.steer,
    tack: a.tack,
    sail: a.sail,
    speed: a.speed,
    foils: a.foils ?? 0,
    twd: (((a.twd + turn * f) % 360) + 360) % 360,
    tws: a.tws + (b.tws - a.tws) * f,
    stamina: a.stamina + (b.stamina - a.stamina) * f,
    penalty: Math.max(0, a.penalty + a.charged - (t - times[i]) / 1000),
    index: i,
  };
}

// The points' times in ms, read once per answer: the boats on the map ask at every shown time.
const timesOf = new WeakMap<readonly RoutePoint[], readonly number[]>();
export function pointTimes(a: Pick<RouteAnswer, 'points'>): readonly number[] {
  let times = timesOf.get(a.points);
  if (!times) timesOf.set(a.points, (times = a.points.map((p) => Date.parse(p.t))));
  return times;
}

function greatCircle(lat1: number, lon1: number, lat2: number, lon2: number): { d: number; b: number } {
  const p1 = lat1 * rad;
  const p2 = lat2 * rad;
  const dl = (lon2 - lon1) * rad;
  const h = Math.sin((p2 - p1) / 2) ** 2 + Math.cos(p1) * Math.cos(p2) * Math.sin(dl / 2) ** 2;
  const d = 2 * EARTH_NM * Math.asin(Math.min(1, Math.sqrt(h)));
  const b = Math.atan2(Math.sin(dl) * Math.cos(p2), Math.cos(p1) * Math.sin(p2) - Math.sin(p1) * Math.cos(p2) * Math.cos(dl));
  return { d, b };
}

// "Along the route": the radius kept around the route's position, by its distance from the start.
export const alongRadius = (d: number) => Math.min(240, Math.max(20, d * Math.tan(30 * rad)));

export interface ThinFront {
  t: number;
  hours: number;
  lines: [number, number][][];
}

// Grid cells fold into a 256 × 256 torus of buckets chained through typed arrays: no allocation
// per point, and neighbouring cells stay neighbours in memory, which matters more here than an even
// spread. A bucket holds entries of cells 256 apart too; the exact distance test sorts them out.
const BUCKETS = 1 << 16;
const bucket = (cx: number, cy: number) => (cx & 255) | ((cy & 255) << 8);

function grown<T extends Float64Array | Int32Array>(a: T, need: number): T {
  if (a.length >= need) return a;
  const b = new (a.constructor as new (n: number) => T)(Math.max(need, a.length * 2));
  b.set(a);
  return b;
}

// Points of the fronts of the last 6 h in 2 nm cells: the disc of 1 nm around a point lies in the
// 2 × 2 cells nearest to it, four buckets to read where 1 nm cells need nine. Entries go in front
// order, so a chain walked from its head meets the newest first and stops at the first one too old;
// the dead tail is moved out when it fills half the arrays. Each bucket keeps its newest entry's
// front beside its head, and each entry its front beside its link: a bucket holding only fronts
// older than the window, as most near a point do, is passed over on that one read.
class RecentPoints {
  head = new Int32Array(BUCKETS * 2).fill(-1); // newest entry, its front
  link = new Int32Array(2 << 14); // next entry in the bucket, this entry's front
  xy = new Float64Array(2 << 14);
  n = 0;
  times: number[] = []; // by front
  firsts: number[] = []; // the first entry of each front
  oldest = 0; // the oldest front in the window
  // the last 2 × 2 cells asked about when they were empty
  emptyX = NaN;
  emptyY = NaN;

  forget(since: number): void {
    while (this.oldest < this.times.length && this.times[this.oldest] < since) this.oldest++;
    this.emptyX = NaN;
  }

  add(t: number, v: Float64Array, count: number): void {
    const first = this.oldest < this.firsts.length ? this.firsts[this.oldest] : this.n;
    if (this.n + count > this.xy.length / 2 && first >= this.xy.length / 4) this.compact(first);
    const need = this.n + count;
    this.link = grown(this.link, need * 2);
    this.xy = grown(this.xy, need * 2);
    const f = this.times.length;
    this.times.push(t);
    this.firsts.push(this.n);
    for (let i = 0; i < count; i++) this.insert(this.n++, v[i * 4], v[i * 4 + 1], f);
    this.emptyX = NaN;
  }

  private insert(e: number, x: number, y: number, f: number): void {
    const b = bucket(Math.floor(x / 2), Math.floor(y / 2)) * 2;
    const { head, link } = this;
    this.xy[e * 2] = x;
    this.xy[e * 2 + 1] = y;
    link[e * 2] = head[b];
    link[e * 2 + 1] = f;
    head[b] = e;
    head[b + 1] = f;
  }

  private compact(first: number): void {
    const live = this.n - first;
    this.xy.copyWithin(0, first * 2, this.n * 2);
    this.head.fill(-1);
    this.n = 0;
    // entry i moves to i - first, below every entry still to be read
    for (let i = 0; i < live; i++) this.insert(this.n++, this.xy[i * 2], this.xy[i * 2 + 1], this.link[(first + i) * 2 + 1]);
    for (let f = this.oldest; f < this.firsts.length; f++) this.firsts[f] -= first;
  }

  // Any point of the window within 1 nm of the point at v[p], v[p + 1]? (An index, not the two
  // numbers: a call that is not inlined would box each of them, twice for every point.)
  near(v: Float64Array, p: number): boolean {
    const x = v[p];
    const y = v[p + 1];
    // the lower left of the 2 × 2 cells holding [x - 1, x + 1] × [y - 1, y + 1]
    const fx = Math.floor((x - 1) / 2);
    const fy = Math.floor((y - 1) / 2);
    if (fx === this.emptyX && fy === this.emptyY) return false;
    const { head, link, xy, oldest } = this;
    let seen = false;
    for (let cy = fy; cy <= fy + 1; cy++)
      for (let cx = fx; cx <= fx + 1; cx++) {
        const b = bucket(cx, cy) * 2;
        if (head[b + 1] < oldest) continue;
        seen = true;
        for (let e = head[b]; e >= 0 && link[e * 2 + 1] >= oldest; e = link[e * 2]) {
          const dx = xy[e * 2] - x;
          const dy = xy[e * 2 + 1] - y;
          if (dx * dx + dy * dy <= 1) return true;
        }
      }
    if (!seen) {
      this.emptyX = fx;
      this.emptyY = fy;
    }
    return false;
  }
}

// The kept segments of the front before in 2 nm cells, each in every cell that its box widened by
// 0.4 nm touches, so that a point looks in its own cell only. A segment is the index of its first
// point in that front's values, the next point ending it; a bucket's entry holds a run of
// consecutive segments, as a line crosses a cell in a few of them.
class ReferenceSegments {
  // per bucket its head entry and the clearing it belongs to, side by side
  heads = new Int32Array(BUCKETS * 2);
  gen = 1; // the clearings start at 0: no bucket holds anything yet
  next = new Int32Array(1 << 14);
  runs = new Int32Array(2 << 14); // first and last segment
  n = 0;
  v: Float64Array = new Float64Array(0);

  clear(v: Float64Array): void {
    this.gen++;
    this.n = 0;
    this.v = v;
  }

  add(a: number): void {
    const v = this.v;
    const ax = v[a * 4];
    const ay = v[a * 4 + 1];
    const bx = v[a * 4 + 4];
    const by = v[a * 4 + 5];
    const x0 = Math.floor((Math.min(ax, bx) - 0.4) / 2);
    const x1 = Math.floor((Math.max(ax, bx) + 0.4) / 2);
    const y0 = Math.floor((Math.min(ay, by) - 0.4) / 2);
    const y1 = Math.floor((Math.max(ay, by) + 0.4) / 2);
    const need = this.n + (x1 - x0 + 1) * (y1 - y0 + 1);
    if (need > this.next.length) {
      this.next = grown(this.next, need);
      this.runs = grown(this.runs, need * 2);
    }
    const { heads, next, runs, gen } = this;
    for (let cy = y0; cy <= y1; cy++)
      for (let cx = x0; cx <= x1; cx++) {
        const b = bucket(cx, cy) * 2;
        if (heads[b + 1] === gen) {
          const h = heads[b];
          if (runs[h * 2 + 1] >= a - 1) {
            runs[h * 2 + 1] = a;
            continue;
          }
        }
        const e = this.n++;
        runs[e * 2] = a;
        runs[e * 2 + 1] = a;
        next[e] = heads[b + 1] === gen ? heads[b] : -1;
        heads[b] = e;
        heads[b + 1] = gen;
      }
  }

  // Any segment within 0.4 nm of the point at w[p], w[p + 1]?
  near(w: Float64Array, p: number): boolean {
    const x = w[p];
    const y = w[p + 1];
    const b = bucket(Math.floor(x / 2), Math.floor(y / 2)) * 2;
    if (this.heads[b + 1] !== this.gen) return false;
    const { v, next, runs } = this;
    for (let e = this.heads[b]; e >= 0; e = next[e])
      for (let k = runs[e * 2] * 4, last = runs[e * 2 + 1] * 4; k <= last; k += 4)
        if (segmentDistance(x, y, v[k], v[k + 1], v[k + 4], v[k + 5]) <= 0.4) return true;
    return false;
  }
}

// Math.hypot is several times slower than this in V8.
const len = (x: number, y: number) => Math.sqrt(x * x + y * y);

function segmentDistance(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const l = dx * dx + dy * dy;
  const u = l > 0 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / l)) : 0;
  return len(px - ax - u * dx, py - ay - u * dy);
}

// The median of a[0, m), reordering it (Hoare's selection: linear on average).
function median(a: Float64Array, m: number): number {
  if (!m) return 0;
  const select = (k: number): number => {
    let lo = 0;
    let hi = m - 1;
    while (lo < hi) {
      const pivot = a[(lo + hi) >> 1];
      let i = lo;
      let j = hi;
      while (i <= j) {
        while (a[i] < pivot) i++;
        while (a[j] > pivot) j--;
        if (i <= j) {
          const s = a[i];
          a[i++] = a[j];
          a[j--] = s;
        }
      }
      if (k <= j) hi = j;
      else if (k >= i) lo = i;
      else break;
    }
    return a[k];
  };
  const upper = select(m >> 1);
  if (m % 2) return upper;
  // a[0, m/2) now holds the lower half: its largest is the lower middle
  let lower = a[0];
  for (let i = 1; i < m >> 1; i++) if (a[i] > lower) lower = a[i];
  return (lower + upper) / 2;
}

// Per point of a front, four values: plane x and y, then the distance and the bearing from the start,
// both made only when first asked for (NaN until then): most neighbours are too close for them to
// matter.
const X = 0;
const Y = 1;
const D = 2;
const B = 3;

// The fronts thinned: points too close to the front before or to the fronts of the last 6 h dropped,
// lines broken at long or steep gaps. Made once per answer.
export function thinIsochrones(isochrones: readonly Isochrone[], start: { lat: number; lon: number }): ThinFront[] {
  const out: ThinFront[] = [];
  const recent = new RecentPoints();
  const reference = new ReferenceSegments();
  const lat1 = start.lat * rad;
  const sinStart = Math.sin(lat1);
  const cosStart = Math.cos(lat1);
  // this front's values and the one before's (the reference's segments point into it)
  let v = new Float64Array(4 << 12);
  let before = new Float64Array(4 << 12);
  // per point its distance from the one before on its line, and those of the front in a row for
  // the median to reorder
  let steps = new Float64Array(1 << 12);
  let lengths = new Float64Array(1 << 12);
  // per point: the latitude in radians, its cosine and the longitude in degrees
  let geo = new Float64Array(3 << 12);
  // The distance and the bearing from the start of point o (its values at v[p]); they take
  // indices, not numbers, which a call that is not inlined would box.
  const distance = (p: number, o: number) => {
    const sh = Math.sin((geo[o * 3] - lat1) / 2);
    const sl = Math.sin(((geo[o * 3 + 2] - start.lon) * rad) / 2);
    v[p + D] = 2 * EARTH_NM * Math.asin(Math.min(1, Math.sqrt(sh * sh + cosStart * geo[o * 3 + 1] * sl * sl)));
  };
  const bearing = (p: number, o: number) => {
    const cp2 = geo[o * 3 + 1];
    const dl = (geo[o * 3 + 2] - start.lon) * rad;
    v[p + B] = Math.atan2(Math.sin(dl) * cp2, cosStart * Math.sin(geo[o * 3]) - sinStart * cp2 * Math.cos(dl));
  };
  for (const iso of isochrones) {
    const t = Date.parse(iso.t);
    recent.forget(t - 6 * 3600_000);
    let count = 0;
    for (const l of iso.lines) count += l.length;
    v = grown(v, count * 4);
    steps = grown(steps, count);
    lengths = grown(lengths, count);
    geo = grown(geo, count * 3);
    let o = 0;
    let m = 0;
    for (const l of iso.lines) {
      for (let i = 0; i < l.length; i++, o++) {
        const p = o * 4;
        const lat = l[i][1];
        const cp = Math.cos(lat * rad);
        geo[o * 3] = lat * rad;
        geo[o * 3 + 1] = cp;
        geo[o * 3 + 2] = l[i][0];
        v[p + X] = l[i][0] * 60 * cp;
        v[p + Y] = lat * 60;
        v[p + D] = NaN;
        v[p + B] = NaN;
        if (i > 0) lengths[m++] = steps[o] = len(v[p] - v[p - 4], v[p + 1] - v[p - 3]);
      }
    }
    const gap = Math.max(5, 4 * median(lengths, m));
    const kept: [number, number][][] = [];
    // kept parts as [first, end) of the front's points, for the next reference
    const parts: number[] = [];
    o = 0;
    for (const l of iso.lines) {
      const base = o;
      let from = -1; // the part being kept starts at this point of the line
      const flush = (end: number) => {
        if (from >= 0 && end - from >= 2) {
          // A line kept whole is the answer's own (nothing changes the points): most lines are,
          // and copies of them were most of what the collector had to move.
          kept.push(from === 0 && end === l.length ? l : l.slice(from, end));
          parts.push(base + from, base + end);
        }
        from = -1;
      };
      for (let i = 0; i < l.length; i++) {
        const p = (base + i) * 4;
        if (reference.near(v, p) || recent.near(v, p)) {
          flush(i);
          continue;
        }
        if (from >= 0 && i > from) {
          const q = p - 4;
          let steep = false;
          // The distances from the start differ by at most the two points' own distance, which is
          // under 1 nm here when even a generous bound on it is: then the steep rule cannot hold.
          const g = (base + i) * 3;
          const dlat = geo[g] - geo[g - 3];
          const dlon = (geo[g + 2] - geo[g - 1]) * rad;
          const bound = (dlat * dlat + Math.abs(geo[g + 1] * geo[g - 2]) * dlon * dlon) / 4;
          if (!(2 * EARTH_NM * 1.002 * Math.sqrt(bound) <= 1 && bound < 0.0025)) {
            if (Number.isNaN(v[q + D])) distance(q, base + i - 1);
            if (Number.isNaN(v[p + D])) distance(p, base + i);
            const d1 = v[p + D];
            const d2 = v[q + D];
            if (Math.abs(d1 - d2) > 1) {
              if (Number.isNaN(v[q + B])) bearing(q, base + i - 1);
              if (Number.isNaN(v[p + B])) bearing(p, base + i);
              let db = Math.abs(v[p + B] - v[q + B]);
              if (db > Math.PI) db = 2 * Math.PI - db;
              steep = Math.abs(d1 - d2) > 3 * Math.min(d1, d2) * db + 1;
            }
          }
          if (steep || steps[base + i] > gap) flush(i);
        }
        if (from < 0) from = i;
      }
      flush(l.length);
      o += l.length;
    }
    out.push({ t, hours: iso.hours, lines: kept });
    // The kept lines are the next front's reference; all of this front's points join the 6 h grid.
    recent.add(t, v, count);
    reference.clear(v);
    for (let k = 0; k < parts.length; k += 2)
      for (let i = parts[k]; i + 1 < parts[k + 1]; i++) if (steps[i + 1] <= gap) reference.add(i);
    [v, before] = [before, v];
  }
  return out;
}

// Of each front, the points within the radius of the route's position at its time.
export function alongTheRoute(fronts: readonly ThinFront[], answer: RouteAnswer, times: readonly number[]): ThinFront[] {
  const start = answer.points[0];
  if (!start) return [];
  return fronts.map((f) => {
    const s = stateAt(answer.points, times, Math.min(f.t, times[times.length - 1]));
    if (!s) return { ...f, lines: [] };
    const r = alongRadius(greatCircle(start.lat, start.lon, s.lat, s.lon).d);
    const lines: [number, number][][] = [];
    for (const l of f.lines) {
      let part: [number, number][] = [];
      for (const p of l) {
        if (greatCircle(s.lat, s.lon, p[1], p[0]).d <= r) part.push(p);
        else {
          if (part.length >= 2) lines.push(part);
          part = [];
        }
      }
      if (part.length >= 2) lines.push(part);
    }
    return { ...f, lines };
  });
}
