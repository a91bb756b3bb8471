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
  // The crossings of every edge with the row centre lines it spans, bucketed by row.
  const rows: number[][] = Array.from({ length: RASTER_H }, () => []);
  for (const poly of polys) {
    for (const ring of poly) {
      for (let i = 0, k = ring.length - 1; i < ring.length; k = i++) {
        const [x1, y1] = ring[k];
        const [x2, y2] = ring[i];
        if (y1 === y2) continue;
        // Rows whose centre latitude 90 − (j + 0.5)/8 lies in [min, max) of the edge.
        const top = Math.max(y1, y2);
        const bottom = Math.min(y1, y2);
        const j0 = Math.max(0, Math.ceil((90 - top) * 8 - 0.5));
        const j1 = Math.min(RASTER_H - 1, Math.floor((90 - bottom) * 8 - 0.5));
        for (let j = j0; j <= j1; j++) {
          const lat = 90 - (j + 0.5) / 8;
          if (y1 > lat !== y2 > lat) rows[j].push(x1 + ((lat - y1) / (y2 - y1)) * (x2 - x1));
        }
      }
    }
  }
  const cover = new Float32Array(RASTER_W);
  for (let j = 0; j < RASTER_H; j++) {
    const xs = rows[j];
    if (xs.length < 2) continue;
    xs.sort((a, b) => a - b);
    cover.fill(0);
    // Coverage of each cell's centre line by the spans inside (even-odd pairs).
    for (let s2 = 0; s2 + 1 < xs.length; s2 += 2) {
      const a2 = (xs[s2] + 180) * 8;
      const b2 = (xs[s2 + 1] + 180) * 8;
      for (let c = Math.max(0, Math.floor(a2)); c < Math.min(RASTER_W, Math.ceil(b2)); c++) cover[c] += Math.min(b2, c + 1) - Math.max(a2, c);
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

// Segments of one level: the two grid edges each joins (numeric ids) and its end points.
class Segments {
  edges: number[] = [];
  points: number[] = [];
  push(ea: number, eb: number, xa: number, ya: number, xb: number, yb: number): void {
    this.edges.push(ea, eb);
    this.points.push(xa, ya, xb, yb);
  }
  get count(): number {
    return this.edges.length / 2;
  }
}

// Marching squares over the strided cells, joined into lines of at least 4 points, cut beyond ±80°.
export function traceIsobars(g0: ValueGrid, g1: ValueGrid | null, mix: number, view: TraceArea, isLand: ((lon: number, lat: number) => boolean) | null, minPoints = 4): LabelLine[] {
  if (g1 && (g1.nx !== g0.nx || g1.ny !== g0.ny)) return [];
  const { c0, c1, r0, r1 } = traceWindow(g0, view);
  const b = strideFor(c1 - c0 + 1, r1 - r0 + 1);
  const nx = g0.nx;
  const v0 = g0.values;
  const v1 = g1 && mix > 0 ? g1.values : null;
  const value = (c: number, r: number) => {
    const i = r * nx + (g0.wrap ? ((c % nx) + nx) % nx : Math.min(nx - 1, c));
    return v1 ? v0[i] + (v1[i] - v0[i]) * mix : v0[i];
  };
  // Edge ids on the strided lattice: horizontal edge from (c, r) → 2 (r W + c), vertical + 1.
  const W = c1 - c0 + 2;
  const hEdge = (c: number, r: number) => 2 * ((r - r0) * W + (c - c0));
  const vEdge = (c: number, r: number) => 2 * ((r - r0) * W + (c - c0)) + 1;
  const byLevel = new Map<number, Segments>();
  const v = [0, 0, 0, 0];
  const xs = [0, 0, 0, 0];
  const ys = [0, 0, 0, 0];
  const ids = [0, 0, 0, 0];
  const lon = (c: number) => g0.lo1 + c * g0.dx;
  const lat = (r: number) => g0.la1 - r * g0.dy;
  for (let r = r0; r + b <= r1; r += b) {
    const rb = r + b;
    for (let c = c0; c + b <= c1; c += b) {
      const cb = c + b;
      // Corners: top-left, top-right, bottom-right, bottom-left.
      v[0] = value(c, r);
      v[1] = value(cb, r);
      v[2] = value(cb, rb);
      v[3] = value(c, rb);
      const lo = Math.min(v[0], v[1], v[2], v[3]);
      const hi = Math.max(v[0], v[1], v[2], v[3]);
      if (!(hi - lo < SPAN_SKIP)) continue;
      if (isLand && isLand(lon(c + b / 2), lat(r + b / 2))) continue;
      const kLo = Math.max(-64, Math.ceil((lo - 1000) / LEVEL_STEP));
      if (isobarLevel(kLo) > hi) continue;
      xs[0] = xs[3] = lon(c);
      xs[1] = xs[2] = lon(cb);
      ys[0] = ys[1] = lat(r);
      ys[2] = ys[3] = lat(rb);
      // Edge e joins corner e and e + 1: top, right, bottom, left.
      ids[0] = hEdge(c, r);
      ids[1] = vEdge(cb, r);
      ids[2] = hEdge(c, rb);
      ids[3] = vEdge(c, r);
      for (let k = kLo; k <= 63 && isobarLevel(k) <= hi; k++) {
        const level = isobarLevel(k);
        if (level < lo) continue;
        const cs = cellCase(v, level);
        if (!cs) continue;
        let list = byLevel.get(k);
        if (!list) byLevel.set(k, (list = new Segments()));
        for (let s = 0; s < 2 && cs.table[cs.at + 2 * s] >= 0; s++) {
          const e1 = cs.table[cs.at + 2 * s];
          const e2 = cs.table[cs.at + 2 * s + 1];
          const j1 = (e1 + 1) % 4;
          const j2 = (e2 + 1) % 4;
          const t1 = (level - v[e1]) / (v[j1] - v[e1]);
          const t2 = (level - v[e2]) / (v[j2] - v[e2]);
          list.push(ids[e1], ids[e2], xs[e1] + (xs[j1] - xs[e1]) * t1, ys[e1] + (ys[j1] - ys[e1]) * t1, xs[e2] + (xs[j2] - xs[e2]) * t2, ys[e2] + (ys[j2] - ys[e2]) * t2);
        }
      }
    }
  }
  const lines: LabelLine[] = [];
  const index = new EdgeIndex(2 * (r1 - r0 + 2) * W);
  for (const [k, segs] of byLevel) {
    for (const pts of joinSegments(segs, index)) {
      if (pts.length < minPoints) continue;
      for (const piece of cutPolar(pts)) lines.push({ points: piece, level: isobarLevel(k), bold: isBold(k) });
    }
  }
  return lines;
}

// Edges 0 top, 1 right, 2 bottom, 3 left (edge e joins corner e and corner e + 1), per case (the
// corners above the level as bits): up to two segments as edge pairs, -1 where there is none. The
// two saddle cases (5 and 10) list the pairs for a mean above the level; below it they swap.
const CASES = new Int8Array(16 * 4).fill(-1);
const setCase = (idx: number, ...edges: number[]) => edges.forEach((e, i) => (CASES[idx * 4 + i] = e));
for (const [a, b, e1, e2] of [[1, 14, 3, 0], [2, 13, 0, 1], [3, 12, 3, 1], [4, 11, 1, 2], [6, 9, 0, 2], [7, 8, 2, 3]]) {
  setCase(a, e1, e2);
  setCase(b, e1, e2);
}
setCase(5, 0, 1, 2, 3); // corners 0 and 2 above
setCase(10, 3, 0, 1, 2); // corners 1 and 3 above
const SADDLE_LOW = new Int8Array([3, 0, 1, 2, 0, 1, 2, 3]); // cases 5 and 10 with the mean below

// The case of a cell and where its edge pairs are (in CASES or SADDLE_LOW), without allocating.
function cellCase(v: ArrayLike<number>, level: number): { table: Int8Array; at: number } | null {
  let idx = 0;
  for (let i = 0; i < 4; i++) if (v[i] > level) idx |= 1 << i;
  if (idx === 0 || idx === 15) return null;
  if ((idx === 5 || idx === 10) && !((v[0] + v[1] + v[2] + v[3]) / 4 > level)) {
    caseOut.table = SADDLE_LOW;
    caseOut.at = idx === 5 ? 0 : 4;
  } else {
    caseOut.table = CASES;
    caseOut.at = idx * 4;
  }
  return caseOut;
}
const caseOut = { table: CASES, at: 0 };

// The segments of one cell as edge pairs (the tracer reads the same table without the arrays).
export function cellSegments(v: readonly number[], level: number): [number, number][] {
  const c = cellCase(v, level);
  if (!c) return [];
  const out: [number, number][] = [];
  for (let s = 0; s < 2 && c.table[c.at + 2 * s] >= 0; s++) out.push([c.table[c.at + 2 * s], c.table[c.at + 2 * s + 1]]);
  return out;
}

// Segments joined into polylines through their shared crossing points (an edge is shared by at
// most two segments of one level: the cells on either side).
// The segments at each edge id, -1 for none; reused across levels, cleared of what a level wrote.
class EdgeIndex {
  first: Int32Array;
  second: Int32Array;
  constructor(size: number) {
    this.first = new Int32Array(size).fill(-1);
    this.second = new Int32Array(size).fill(-1);
  }
  fill(segs: Segments): void {
    const e = segs.edges;
    for (let i = 0; i < e.length; i++) {
      const id = e[i];
      if (this.first[id] < 0) this.first[id] = i >> 1;
      else this.second[id] = i >> 1;
    }
  }
  clear(segs: Segments): void {
    for (const id of segs.edges) this.first[id] = this.second[id] = -1;
  }
}

export function joinSegments(segs: Segments, index?: EdgeIndex): [number, number][][] {
  const n = segs.count;
  let size = 0;
  if (!index) for (const id of segs.edges) size = Math.max(size, id + 1);
  const idx = index ?? new EdgeIndex(size);
  idx.fill(segs);
  const { first, second } = idx;
  const used = new Uint8Array(n);
  const lines: [number, number][][] = [];
  const p = segs.points;
  for (let i = 0; i < n; i++) {
    if (used[i]) continue;
    used[i] = 1;
    const forward: [number, number][] = [
      [p[4 * i], p[4 * i + 1]],
      [p[4 * i + 2], p[4 * i + 3]],
    ];
    const backward: [number, number][] = [];
    for (let dir = 0; dir < 2; dir++) {
      let edge = segs.edges[2 * i + (dir === 0 ? 1 : 0)];
      const into = dir === 0 ? forward : backward;
      for (;;) {
        const a = first[edge];
        const b = second[edge];
        const next = a >= 0 && !used[a] ? a : b >= 0 && !used[b] ? b : -1;
        if (next < 0) break;
        used[next] = 1;
        // Go out through the segment's other edge.
        const atStart = segs.edges[2 * next] === edge;
        into.push(atStart ? [p[4 * next + 2], p[4 * next + 3]] : [p[4 * next], p[4 * next + 1]]);
        edge = segs.edges[2 * next + (atStart ? 1 : 0)];
      }
    }
    lines.push(backward.length ? backward.reverse().concat(forward) : forward);
  }
  idx.clear(segs);
  return lines;
}

export { Segments };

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
