// What the page derives from an open route: the boat's state at a time, the thinned isochrones and
// the fronts kept "along the route".
import type { Isochrone, RouteAnswer, RoutePoint } from './answer';
import { EARTH_NM } from './request';

const rad = Math.PI / 180;

export interface RouteState {
  t: number;
  lat: number;
  lon: number;
  heading: number;
  twa: number;
  steer: RoutePoint['steer'];
  tack: RoutePoint['tack'];
  sail: number;
  speed: number;
  foils: number;
  twd: number;
  tws: number;
  stamina: number;
  penalty: number;
  index: number;
}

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

export const pointTimes = (a: RouteAnswer) => a.points.map((p) => Date.parse(p.t));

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

// Small integers (x within ±16384 cells, y too) keep the keys in the engine's fast integer range.
const cellKey = (x: number, y: number) => (x + 16384) * 32768 + (y + 16384);

// Math.hypot is several times slower than this in V8.
const len = (x: number, y: number) => Math.sqrt(x * x + y * y);

function segmentDistance(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const l = dx * dx + dy * dy;
  const u = l > 0 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / l)) : 0;
  return len(px - ax - u * dx, py - ay - u * dy);
}

// The fronts thinned: points too close to the front before or to the fronts of the last 6 h dropped,
// lines broken at long or steep gaps. Made once per answer.
export function thinIsochrones(isochrones: readonly Isochrone[], start: { lat: number; lon: number }): ThinFront[] {
  const out: ThinFront[] = [];
  // 1 nm cells → flat [t, x, y, …] of the points of every front so far (those older than 6 h skipped).
  const recent = new Map<number, number[]>();
  const added: { t: number; keys: number[] }[] = []; // the cells each front added to, oldest first
  let reference = new Map<number, number[]>(); // 2 nm cells → flat segments [ax, ay, bx, by, …]
  const sinStart = Math.sin(start.lat * rad);
  const cosStart = Math.cos(start.lat * rad);
  for (const iso of isochrones) {
    const t = Date.parse(iso.t);
    const since = t - 6 * 3600_000;
    // Fronts older than 6 h leave the grid: their entries are the oldest of each cell.
    while (added.length && added[0].t < since) {
      for (const k of (added.shift() as { keys: number[] }).keys) {
        const list = recent.get(k) as number[];
        list.splice(0, 3);
        if (!list.length) recent.delete(k);
      }
    }
    // Per line: plane x, y, and the distance and bearing from the start.
    const lines = iso.lines.map((l) => {
      const n = l.length;
      const v = new Float64Array(n * 4);
      for (let i = 0; i < n; i++) {
        const [lon, lat] = l[i];
        const p2 = lat * rad;
        const cp2 = Math.cos(p2);
        const sp2 = Math.sin(p2);
        const dl = (lon - start.lon) * rad;
        const h = Math.sin((p2 - start.lat * rad) / 2) ** 2 + cosStart * cp2 * Math.sin(dl / 2) ** 2;
        v[i * 4] = lon * 60 * cp2;
        v[i * 4 + 1] = lat * 60;
        v[i * 4 + 2] = 2 * EARTH_NM * Math.asin(Math.min(1, Math.sqrt(h)));
        v[i * 4 + 3] = Math.atan2(Math.sin(dl) * cp2, cosStart * sp2 - sinStart * cp2 * Math.cos(dl));
      }
      return v;
    });
    const segs: number[] = [];
    for (const v of lines) for (let i = 4; i < v.length; i += 4) segs.push(len(v[i] - v[i - 4], v[i + 1] - v[i - 3]));
    segs.sort((x, y) => x - y);
    const m = segs.length;
    const median = m ? (m % 2 ? segs[m >> 1] : (segs[m / 2 - 1] + segs[m / 2]) / 2) : 0;
    const gap = Math.max(5, 4 * median);
    const dropped = (x: number, y: number) => {
      const list = reference.get(cellKey(Math.floor(x / 2), Math.floor(y / 2)));
      if (list) for (let k = 0; k < list.length; k += 4) if (segmentDistance(x, y, list[k], list[k + 1], list[k + 2], list[k + 3]) <= 0.4) return true;
      const cx = Math.floor(x);
      const cy = Math.floor(y);
      for (let i = -1; i <= 1; i++)
        for (let j = -1; j <= 1; j++) {
          const near = recent.get(cellKey(cx + i, cy + j));
          if (near) for (let k = 0; k < near.length; k += 3) if (near[k] >= since && len(near[k + 1] - x, near[k + 2] - y) <= 1) return true;
        }
      return false;
    };
    const kept: [number, number][][] = [];
    const keptXy: number[][] = [];
    iso.lines.forEach((l, li) => {
      const v = lines[li];
      let part: number[] = []; // indices
      const flush = () => {
        if (part.length >= 2) {
          kept.push(part.map((i) => l[i]));
          const xy: number[] = [];
          for (const i of part) xy.push(v[i * 4], v[i * 4 + 1]);
          keptXy.push(xy);
        }
        part = [];
      };
      for (let i = 0; i < l.length; i++) {
        const x = v[i * 4];
        const y = v[i * 4 + 1];
        if (dropped(x, y)) {
          flush();
          continue;
        }
        if (part.length) {
          const j = part[part.length - 1];
          const far = len(x - v[j * 4], y - v[j * 4 + 1]) > gap;
          let db = Math.abs(v[i * 4 + 3] - v[j * 4 + 3]);
          if (db > Math.PI) db = 2 * Math.PI - db;
          const d1 = v[i * 4 + 2];
          const d2 = v[j * 4 + 2];
          if (far || Math.abs(d1 - d2) > 3 * Math.min(d1, d2) * db + 1) flush();
        }
        part.push(i);
      }
      flush();
    });
    out.push({ t, hours: iso.hours, lines: kept });
    // The kept lines are the next front's reference; all of this front's points join the 6 h grid.
    reference = new Map();
    for (const l of keptXy) {
      for (let i = 2; i < l.length; i += 2) {
        const ax = l[i - 2];
        const ay = l[i - 1];
        const bx = l[i];
        const by = l[i + 1];
        if (len(bx - ax, by - ay) > gap) continue;
        for (let cx = Math.floor((Math.min(ax, bx) - 0.4) / 2); cx <= Math.floor((Math.max(ax, bx) + 0.4) / 2); cx++)
          for (let cy = Math.floor((Math.min(ay, by) - 0.4) / 2); cy <= Math.floor((Math.max(ay, by) + 0.4) / 2); cy++) {
            const k = cellKey(cx, cy);
            const list = reference.get(k);
            if (list) list.push(ax, ay, bx, by);
            else reference.set(k, [ax, ay, bx, by]);
          }
      }
    }
    const keys: number[] = [];
    added.push({ t, keys });
    for (const v of lines)
      for (let i = 0; i < v.length; i += 4) {
        const k = cellKey(Math.floor(v[i]), Math.floor(v[i + 1]));
        keys.push(k);
        const list = recent.get(k);
        if (list) list.push(t, v[i], v[i + 1]);
        else recent.set(k, [t, v[i], v[i + 1]]);
      }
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
