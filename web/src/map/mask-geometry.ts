// The land mask's triangles: land polygons in Web Mercator unit coordinates, triangulated (earcut)
// and subdivided so that long edges follow the globe's curve. Runs in the mask worker.
import earcut from 'earcut';
import type { Polygon } from './land';

export type MaskLevel = '110m' | '50m' | '10m';
export const LEVEL_LIMIT: Record<MaskLevel, number> = { '110m': 1, '50m': 1, '10m': 0.6 };
export const MAX_HALVINGS = 12;
const MAX_LAT = 89.99;

export const mercX = (lon: number) => (lon + 180) / 360;
export function mercY(lat: number): number {
  const phi = (Math.max(-MAX_LAT, Math.min(MAX_LAT, lat)) * Math.PI) / 180;
  return 0.5 - Math.log(Math.tan(Math.PI / 4 + phi / 2)) / (2 * Math.PI);
}
// cos(latitude) at a Mercator y: 1 / cosh(π(1 − 2y)), with one exp.
function cosLatAt(y: number): number {
  const e = Math.exp(Math.PI * (1 - 2 * y));
  return 2 / (e + 1 / e);
}

// The edge length that subdivision weighs: Mercator length × 360 × cos(latitude at its middle).
export function edgeLength(ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  return Math.sqrt(dx * dx + dy * dy) * 360 * cosLatAt((ay + by) / 2);
}

// Growable float output without a copy per push.
class Floats {
  data = new Float32Array(1 << 16);
  n = 0;
  push6(a: number, b: number, c: number, d: number, e: number, f: number): void {
    if (this.n + 6 > this.data.length) {
      const next = new Float32Array(this.data.length * 2);
      next.set(this.data);
      this.data = next;
    }
    const o = this.n;
    const t = this.data;
    t[o] = a;
    t[o + 1] = b;
    t[o + 2] = c;
    t[o + 3] = d;
    t[o + 4] = e;
    t[o + 5] = f;
    this.n = o + 6;
  }
  result(): Float32Array {
    return this.data.slice(0, this.n);
  }
}

// Splits a triangle at the middle of its longest edge (the first longest in the order ab, bc, ca)
// while that edge is above the limit and fewer than 12 halvings were made. Depth first, so the
// stack holds at most one pending half per halving: 7 numbers each (3 points and the depth).
const STACK = new Float64Array(7 * (MAX_HALVINGS + 2));
type Sink = { push6(a: number, b: number, c: number, d: number, e: number, f: number): void };

export function subdivide(tri: ArrayLike<number>, limit: number, out: Sink): void {
  subdivideAt(tri[0], tri[1], tri[2], tri[3], tri[4], tri[5], limit, out);
}

function subdivideAt(ax0: number, ay0: number, bx0: number, by0: number, cx0: number, cy0: number, limit: number, out: Sink): void {
  const st = STACK;
  let top = 0;
  const push = (ax: number, ay: number, bx: number, by: number, cx: number, cy: number, depth: number) => {
    st[top] = ax;
    st[top + 1] = ay;
    st[top + 2] = bx;
    st[top + 3] = by;
    st[top + 4] = cx;
    st[top + 5] = cy;
    st[top + 6] = depth;
    top += 7;
  };
  push(ax0, ay0, bx0, by0, cx0, cy0, 0);
  while (top > 0) {
    top -= 7;
    const ax = st[top];
    const ay = st[top + 1];
    const bx = st[top + 2];
    const by = st[top + 3];
    const cx = st[top + 4];
    const cy = st[top + 5];
    const depth = st[top + 6];
    const ab = edgeLength(ax, ay, bx, by);
    const bc = edgeLength(bx, by, cx, cy);
    const ca = edgeLength(cx, cy, ax, ay);
    const longest = Math.max(ab, bc, ca);
    if (longest <= limit || depth >= MAX_HALVINGS) {
      out.push6(ax, ay, bx, by, cx, cy);
      continue;
    }
    const d = depth + 1;
    if (ab === longest) {
      const mx = (ax + bx) / 2;
      const my = (ay + by) / 2;
      push(ax, ay, mx, my, cx, cy, d);
      push(mx, my, bx, by, cx, cy, d);
    } else if (bc === longest) {
      const mx = (bx + cx) / 2;
      const my = (by + cy) / 2;
      push(ax, ay, bx, by, mx, my, d);
      push(ax, ay, mx, my, cx, cy, d);
    } else {
      const mx = (cx + ax) / 2;
      const my = (cy + ay) / 2;
      push(ax, ay, bx, by, mx, my, d);
      push(mx, my, bx, by, cx, cy, d);
    }
  }
}

export interface MaskMesh {
  vertices: Float32Array; // x, y per vertex, three vertices per triangle
  triangles: number;
}

export function triangulate(polys: readonly Polygon[], limit: number): MaskMesh {
  const out = new Floats();
  for (const poly of polys) {
    const flat: number[] = [];
    const holes: number[] = [];
    poly.forEach((ring, r) => {
      if (r > 0) holes.push(flat.length / 2);
      // The closing point repeats the first: earcut wants open rings.
      const n = ring.length > 1 && ring[0][0] === ring[ring.length - 1][0] && ring[0][1] === ring[ring.length - 1][1] ? ring.length - 1 : ring.length;
      for (let i = 0; i < n; i++) flat.push(mercX(ring[i][0]), mercY(ring[i][1]));
    });
    const idx = earcut(flat, holes, 2);
    for (let i = 0; i < idx.length; i += 3) {
      const a = idx[i] * 2;
      const b = idx[i + 1] * 2;
      const c = idx[i + 2] * 2;
      subdivideAt(flat[a], flat[a + 1], flat[b], flat[b + 1], flat[c], flat[c + 1], limit, out);
    }
  }
  const vertices = out.result();
  return { vertices, triangles: vertices.length / 6 };
}

// The level drawn at a zoom: the first loaded of the order for that zoom.
export function maskLevel(zoom: number, detailActive: boolean, loaded: (l: MaskLevel) => boolean): MaskLevel | null {
  const order: MaskLevel[] = zoom < 3 ? ['110m', '50m', '10m'] : zoom < 5 || !detailActive ? ['50m', '110m', '10m'] : ['10m', '50m', '110m'];
  return order.find(loaded) ?? null;
}
