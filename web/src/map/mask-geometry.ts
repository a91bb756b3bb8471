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
// cos(latitude) at a Mercator y: 1 / cosh(π(1 − 2y)).
const cosLatAt = (y: number) => 1 / Math.cosh(Math.PI * (1 - 2 * y));

// The edge length that subdivision weighs: Mercator length × 360 × cos(latitude at its middle).
export function edgeLength(ax: number, ay: number, bx: number, by: number): number {
  return Math.hypot(bx - ax, by - ay) * 360 * cosLatAt((ay + by) / 2);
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
// while that edge is above the limit and fewer than 12 halvings were made.
export function subdivide(tri: number[], limit: number, out: { push6(a: number, b: number, c: number, d: number, e: number, f: number): void }): void {
  const stack: number[] = [...tri, 0];
  while (stack.length) {
    const depth = stack.pop()!;
    const cy = stack.pop()!;
    const cx = stack.pop()!;
    const by = stack.pop()!;
    const bx = stack.pop()!;
    const ay = stack.pop()!;
    const ax = stack.pop()!;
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
      stack.push(ax, ay, mx, my, cx, cy, d, mx, my, bx, by, cx, cy, d);
    } else if (bc === longest) {
      const mx = (bx + cx) / 2;
      const my = (by + cy) / 2;
      stack.push(ax, ay, bx, by, mx, my, d, ax, ay, mx, my, cx, cy, d);
    } else {
      const mx = (cx + ax) / 2;
      const my = (cy + ay) / 2;
      stack.push(ax, ay, bx, by, mx, my, d, mx, my, bx, by, cx, cy, d);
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
      subdivide([flat[a], flat[a + 1], flat[b], flat[b + 1], flat[c], flat[c + 1]], limit, out);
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
