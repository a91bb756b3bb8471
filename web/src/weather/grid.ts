// Grid values on the CPU: the decimated copies the isobar labels trace, and the reading of a grid
// as the shaders do it (kept here in TypeScript so the shaders' rules are tested).
import type { GridHeader } from '../api/types';

// A grid's geometry as the readers use it (wrap: the columns go round the globe).
export interface Geometry {
  nx: number;
  ny: number;
  lo1: number;
  la1: number;
  dx: number;
  dy: number;
  wrap: boolean;
}

export interface ValueGrid extends Geometry {
  values: Float32Array;
}

// Every second point in each direction, dx and dy doubled; it wraps only when the grid is global
// and nx is even (an odd global row would not close up).
export function decimate(values: Float32Array, h: GridHeader): ValueGrid {
  const nx = Math.ceil(h.nx / 2);
  const ny = Math.ceil(h.ny / 2);
  const out = new Float32Array(nx * ny);
  for (let j = 0; j < ny; j++) {
    const row = 2 * j * h.nx;
    for (let i = 0; i < nx; i++) out[j * nx + i] = values[row + 2 * i];
  }
  return { values: out, nx, ny, lo1: h.lo1, la1: h.la1, dx: h.dx * 2, dy: h.dy * 2, wrap: h.globalGrid && h.nx % 2 === 0 };
}

export type Transfer = 0 | 1 | 2 | 3; // values, linear, log, signed
export const TRANSFERS: Record<string, Transfer> = { linear: 1, log: 2, signed: 3 };

// A byte (0–255) of a scalar image by its transfer; NaN where it means no value (signed 0).
export function decodeByte(b: number, transfer: Transfer, min: number, max: number): number {
  if (transfer === 1) return min + ((max - min) * b) / 255;
  if (transfer === 2) return b === 0 ? 0 : min * Math.pow(max / min, (b - 1) / 254);
  if (transfer === 3) return b === 0 ? NaN : min + ((max - min) * (b - 1)) / 254;
  return b;
}

// The fractional column and row of a point, or null where the grid has no data: beyond ±80°, or
// outside a regional grid (a negative column is tried 360° further east, for a box across ±180).
export function gridPosition(g: Geometry, lon: number, lat: number): { c: number; r: number } | null {
  if (Math.abs(lat) > 80) return null;
  let c = (lon - g.lo1) / g.dx;
  const r = (g.la1 - lat) / g.dy;
  if (!g.wrap) {
    if (c < 0) {
      const east = (lon + 360 - g.lo1) / g.dx;
      if (east <= g.nx - 1) c = east;
    }
    if (c < 0 || c > g.nx - 1 || r < 0 || r > g.ny - 1) return null;
  } else {
    c = ((c % g.nx) + g.nx) % g.nx;
    if (r < 0 || r > g.ny - 1) return null;
  }
  return { c, r };
}

// Bilinear from the four surrounding points (clamped, or wrapped on a global grid). `at(i, j)`
// reads one grid point; `valid(i, j)` may refuse one (signed transfer: byte 0 is no value).
export function bilinear(g: Geometry, pos: { c: number; r: number }, at: (i: number, j: number) => number, valid?: (i: number, j: number) => boolean): number {
  const i0 = Math.floor(pos.c);
  const j0 = Math.floor(pos.r);
  const fx = pos.c - i0;
  const fy = pos.r - j0;
  const col = (i: number) => (g.wrap ? ((i % g.nx) + g.nx) % g.nx : Math.max(0, Math.min(g.nx - 1, i)));
  const row = (j: number) => Math.max(0, Math.min(g.ny - 1, j));
  const a = col(i0);
  const b = col(i0 + 1);
  const c = row(j0);
  const d = row(j0 + 1);
  if (valid && !(valid(a, c) && valid(b, c) && valid(a, d) && valid(b, d))) return NaN;
  const top = at(a, c) * (1 - fx) + at(b, c) * fx;
  const bottom = at(a, d) * (1 - fx) + at(b, d) * fx;
  return top * (1 - fy) + bottom * fy;
}

// A scalar image (red bytes, row-major) read at a point the way the shaders read it, mixed between
// two frames. The signed transfer counts a point only when none of frame 0's four corners, nor
// frame 1's when the mix is above 0, is byte 0.
export function sampleScalar(
  g: Geometry,
  frames: [{ bytes: Uint8Array; header: GridHeader }, { bytes: Uint8Array; header: GridHeader }],
  mix: number,
  lon: number,
  lat: number,
): number {
  const pos = gridPosition(g, lon, lat);
  if (!pos) return NaN;
  const read = (k: 0 | 1) => {
    const { bytes, header } = frames[k];
    const png = header.png ?? { transfer: 'linear', min: 0, max: 255 };
    const tr = TRANSFERS[png.transfer] ?? 1;
    const valid = tr === 3 ? (i: number, j: number) => bytes[j * g.nx + i] !== 0 : undefined;
    return bilinear(g, pos, (i, j) => decodeByte(bytes[j * g.nx + i], tr, png.min, png.max), valid);
  };
  const v0 = read(0);
  if (mix <= 0) return v0;
  const v1 = read(1);
  if (Number.isNaN(v0) || Number.isNaN(v1)) return NaN;
  return v0 + (v1 - v0) * mix;
}

// Wind bytes (red u, green v) of one frame, each component scaled by that frame's own header.
export function decodeWind(r: number, g: number, h: GridHeader): [number, number] {
  const min = h.min ?? [0, 0];
  const max = h.max ?? [0, 0];
  return [min[0] + ((max[0] - min[0]) * r) / 255, min[1] + ((max[1] - min[1]) * g) / 255];
}

// A value grid read at a point, mixed between two grids of the same size.
export function sampleValues(g: ValueGrid, lon: number, lat: number, other?: ValueGrid, mix = 0): number {
  const pos = gridPosition(g, lon, lat);
  if (!pos) return NaN;
  const v0 = bilinear(g, pos, (i, j) => g.values[j * g.nx + i]);
  if (!other || mix <= 0) return v0;
  return v0 + (bilinear(other, pos, (i, j) => other.values[j * other.nx + i]) - v0) * mix;
}
