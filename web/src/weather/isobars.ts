// Isobar label lines traced on the CPU from the decimated pressure grids (marching squares), and
// the land raster that keeps them, and the highs and lows, off land with "sea only".
import type { Polygon } from '../map/land';
import type { ValueGrid } from './grid';

export const LEVEL_STEP = 4;
export const isobarLevel = (k: number) => 1000 + LEVEL_STEP * k;
export const isBold = (k: number) => k % 5 === 0;
export const MAX_CELLS = 100_000;
const SPAN_SKIP = 10_000;

// The land raster: 8 cells a degree (2,880 × 1,440), row 0 at 90° N, a cell land when more than
// half of its centre line is inside the land (even-odd).
export const RASTER_W = 2880;
export const RASTER_H = 1440;

export function landRaster(polys: readonly Polygon[]): Uint8Array {
  const out = new Uint8Array(RASTER_W * RASTER_H);
  const xs: number[] = [];
  for (let j = 0; j < RASTER_H; j++) {
    const lat = 90 - (j + 0.5) / 8;
    xs.length = 0;
    for (const poly of polys) {
      for (const ring of poly) {
        for (let i = 0, k = ring.length - 1; i < ring.length; k = i++) {
          const [x1, y1] = ring[k];
          const [x2, y2] = ring[i];
          if (y1 > lat !== y2 > lat) xs.push(x1 + ((lat - y1) / (y2 - y1)) * (x2 - x1));
        }
      }
    }
    xs.sort((a, b) => a - b);
    // Coverage of each cell's centre line by the spans inside (even-odd pairs).
    const cover = new Float32Array(RASTER_W);
    for (let s = 0; s + 1 < xs.length; s += 2) {
      const a = (xs[s] + 180) * 8;
      const b = (xs[s + 1] + 180) * 8;
      for (let c = Math.max(0, Math.floor(a)); c < Math.min(RASTER_W, Math.ceil(b)); c++) cover[c] += Math.min(b, c + 1) - Math.max(a, c);
    }
    for (let c = 0; c < RASTER_W; c++) if (cover[c] > 0.5) out[j * RASTER_W + c] = 1;
  }
  return out;
}

export function rasterLand(raster: Uint8Array, lon: number, lat: number): boolean {
  const c = Math.floor((((((lon + 180) % 360) + 360) % 360) * 8)) % RASTER_W;
  const r = Math.min(RASTER_H - 1, Math.max(0, Math.floor((90 - lat) * 8)));
  return raster[r * RASTER_W + c] === 1;
}

export interface LabelLine {
  points: [number, number][];
  level: number;
  bold: boolean;
}

export interface TraceArea {
  west: number;
  east: number;
  south: number;
  north: number;
}

// The grid columns and rows to trace for a view (widened by 25 %, latitude within ±80).
export function traceWindow(g: ValueGrid, view: TraceArea): { c0: number; c1: number; r0: number; r1: number } {
  const span = view.east - view.west;
  const wide = !Number.isFinite(span) || span >= 300;
  const wx = wide ? 0 : span * 0.25;
  const wy = (view.north - view.south) * 0.25;
  const north = Math.min(80, view.north + wy);
  const south = Math.max(-80, view.south - wy);
  let r0 = Math.max(0, Math.floor((g.la1 - north) / g.dy));
  let r1 = Math.min(g.ny - 1, Math.ceil((g.la1 - south) / g.dy));
  if (r1 < r0) [r0, r1] = [r1, r0];
  let c0: number;
  let c1: number;
  if (wide && g.wrap) {
    c0 = 0;
    c1 = g.nx; // the whole ring: the last cell joins column nx − 1 to column 0
  } else if (wide) {
    c0 = 0;
    c1 = g.nx - 1;
  } else {
    c0 = Math.floor((view.west - wx - g.lo1) / g.dx);
    c1 = Math.ceil((view.east + wx - g.lo1) / g.dx);
    if (g.wrap) {
      if (c1 - c0 > g.nx) c1 = c0 + g.nx;
    } else {
      c0 = Math.max(0, c0);
      c1 = Math.min(g.nx - 1, c1);
    }
  }
  return { c0, c1, r0, r1 };
}

export const strideFor = (cols: number, rows: number) => Math.max(1, Math.ceil(Math.sqrt((cols * rows) / MAX_CELLS)));

interface Seg {
  a: string;
  b: string;
  pa: [number, number];
  pb: [number, number];
}

// Marching squares over the strided cells, joined into lines of at least 4 points, cut beyond ±80°.
export function traceIsobars(g0: ValueGrid, g1: ValueGrid | null, mix: number, view: TraceArea, isLand: ((lon: number, lat: number) => boolean) | null, minPoints = 4): LabelLine[] {
  if (g1 && (g1.nx !== g0.nx || g1.ny !== g0.ny)) return [];
  const { c0, c1, r0, r1 } = traceWindow(g0, view);
  const b = strideFor(c1 - c0 + 1, r1 - r0 + 1);
  const col = (c: number) => (g0.wrap ? ((c % g0.nx) + g0.nx) % g0.nx : Math.min(g0.nx - 1, c));
  const value = (c: number, r: number) => {
    const i = r * g0.nx + col(c);
    const v = g0.values[i];
    return g1 && mix > 0 ? v + (g1.values[i] - v) * mix : v;
  };
  const lonOf = (c: number) => g0.lo1 + c * g0.dx;
  const latOf = (r: number) => g0.la1 - r * g0.dy;
  const byLevel = new Map<number, Seg[]>();
  for (let r = r0; r + b <= r1; r += b) {
    for (let c = c0; c + b <= c1; c += b) {
      const ra = r;
      const rb = Math.min(r + b, r1);
      const ca = c;
      const cb = c + b;
      // Corners: top-left, top-right, bottom-right, bottom-left.
      const v = [value(ca, ra), value(cb, ra), value(cb, rb), value(ca, rb)];
      const lo = Math.min(...v);
      const hi = Math.max(...v);
      if (!(hi - lo < SPAN_SKIP)) continue;
      if (isLand && isLand(lonOf(ca + b / 2), latOf(ra + b / 2))) continue;
      const xs = [lonOf(ca), lonOf(cb), lonOf(cb), lonOf(ca)];
      const ys = [latOf(ra), latOf(ra), latOf(rb), latOf(rb)];
      const ids = [`${ca},${ra}`, `${cb},${ra}`, `${cb},${rb}`, `${ca},${rb}`];
      for (let k = Math.max(-64, Math.ceil((lo - 1000) / LEVEL_STEP)); k <= 63 && isobarLevel(k) <= hi; k++) {
        const level = isobarLevel(k);
        if (level < lo || level > hi) continue;
        const segs = cellSegments(v, level);
        if (!segs.length) continue;
        let list = byLevel.get(k);
        if (!list) byLevel.set(k, (list = []));
        for (const [e1, e2] of segs) {
          const p = (e: number): [string, [number, number]] => {
            const i = e;
            const j = (e + 1) % 4;
            const t = (level - v[i]) / (v[j] - v[i]);
            const key = ids[i] < ids[j] ? `${ids[i]}|${ids[j]}` : `${ids[j]}|${ids[i]}`;
            return [key, [xs[i] + (xs[j] - xs[i]) * t, ys[i] + (ys[j] - ys[i]) * t]];
          };
          const [a, pa] = p(e1);
          const [bk, pb] = p(e2);
          list.push({ a, b: bk, pa, pb });
        }
      }
    }
  }
  const lines: LabelLine[] = [];
  for (const [k, segs] of byLevel) {
    for (const pts of joinSegments(segs)) {
      if (pts.length < minPoints) continue;
      for (const piece of cutPolar(pts)) lines.push({ points: piece, level: isobarLevel(k), bold: isBold(k) });
    }
  }
  return lines;
}

// Edges 0 top, 1 right, 2 bottom, 3 left (edge e joins corner e and corner e + 1). The two saddle
// cases are decided by the cell's mean.
export function cellSegments(v: readonly number[], level: number): [number, number][] {
  let idx = 0;
  for (let i = 0; i < 4; i++) if (v[i] > level) idx |= 1 << i;
  if (idx === 0 || idx === 15) return [];
  const saddleHigh = (v[0] + v[1] + v[2] + v[3]) / 4 > level;
  switch (idx) {
    case 1:
    case 14:
      return [[3, 0]];
    case 2:
    case 13:
      return [[0, 1]];
    case 3:
    case 12:
      return [[3, 1]];
    case 4:
    case 11:
      return [[1, 2]];
    case 6:
    case 9:
      return [[0, 2]];
    case 7:
    case 8:
      return [[2, 3]];
    case 5: // corners 0 and 2 above
      return saddleHigh ? [[0, 1], [2, 3]] : [[3, 0], [1, 2]];
    case 10: // corners 1 and 3 above
      return saddleHigh ? [[3, 0], [1, 2]] : [[0, 1], [2, 3]];
  }
  return [];
}

// Segments joined into polylines through their shared crossing points.
export function joinSegments(segs: readonly Seg[]): [number, number][][] {
  const ends = new Map<string, number[]>();
  segs.forEach((s, i) => {
    for (const k of [s.a, s.b]) {
      const l = ends.get(k);
      if (l) l.push(i);
      else ends.set(k, [i]);
    }
  });
  const used = new Uint8Array(segs.length);
  const lines: [number, number][][] = [];
  const other = (s: Seg, k: string): [string, [number, number]] => (s.a === k ? [s.b, s.pb] : [s.a, s.pa]);
  for (let i = 0; i < segs.length; i++) {
    if (used[i]) continue;
    used[i] = 1;
    const s = segs[i];
    const forward: [number, number][] = [s.pa, s.pb];
    const backward: [number, number][] = [];
    for (const [start, into] of [
      [s.b, forward],
      [s.a, backward],
    ] as const) {
      let k = start;
      for (;;) {
        const next = (ends.get(k) ?? []).find((j) => !used[j]);
        if (next === undefined) break;
        used[next] = 1;
        const [nk, np] = other(segs[next], k);
        into.push(np);
        k = nk;
      }
    }
    lines.push([...backward.reverse(), ...forward]);
  }
  return lines;
}

// Pieces of a line within ±80° of latitude (2 points or more).
export function cutPolar(pts: [number, number][]): [number, number][][] {
  const out: [number, number][][] = [];
  let cur: [number, number][] = [];
  for (const p of pts) {
    if (Math.abs(p[1]) > 80) {
      if (cur.length >= 2) out.push(cur);
      cur = [];
    } else cur.push(p);
  }
  if (cur.length >= 2) out.push(cur);
  return out;
}
