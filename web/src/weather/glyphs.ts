// Wind glyphs: where the anchors go (rebuilt only when the placement key changes) and how a barb
// is made of pennants, long and short barbs; the vertex shader builds the same glyph.
export const GLYPH = {
  barbLength: 26,
  arrowLength: 20,
  spacing: 46,
  stroke: 1.6,
  halo: 3.8,
  maxAnchors: 20_000,
  maxLat: 84,
};

export const KNOT = 0.514444;

export interface Barb {
  staff: boolean;
  pennants: number;
  longs: number;
  shorts: number;
  loneShortIn: boolean; // a short barb alone on its staff sits one step in
}

export function barbOf(speedMs: number): Barb {
  const knots = speedMs / KNOT;
  const fives = Math.round(knots / 5);
  const pennants = Math.floor(fives / 10);
  const rest = fives - pennants * 10;
  const longs = Math.floor(rest / 2);
  const shorts = rest - longs * 2;
  return { staff: knots >= 2.5, pennants, longs, shorts, loneShortIn: pennants === 0 && longs === 0 && shorts === 1 };
}

// The side of the staff the feathers go: towards low pressure, left of the wind in the north
// (+1), right in the south (−1).
export const featherSide = (lat: number) => (lat >= 0 ? 1 : -1);

export interface PlacementView {
  zoom: number;
  globe: boolean;
  centreLat: number;
  bounds: { west: number; east: number; south: number; north: number };
}

export function zoomStep(v: PlacementView): number {
  const z = v.globe ? v.zoom - Math.log2(Math.max(Math.cos((v.centreLat * Math.PI) / 180), 0.5)) : v.zoom;
  return Math.floor(z * 2) / 2;
}

function area(v: PlacementView): { west: number; east: number; south: number; north: number } {
  if (v.globe && v.zoom < 3) return { west: -180, east: 180, south: -GLYPH.maxLat, north: GLYPH.maxLat };
  const b = v.bounds;
  const wx = (b.east - b.west) * 0.1;
  const wy = (b.north - b.south) * 0.1;
  let west = b.west - wx;
  let east = b.east + wx;
  if (!(east - west < 360) || !Number.isFinite(east - west)) {
    west = -180;
    east = 180;
  }
  return { west, east, south: Math.max(-GLYPH.maxLat, b.south - wy), north: Math.min(GLYPH.maxLat, b.north + wy) };
}

const r2 = (v: number) => Math.round(v * 100) / 100;

// The placement key: the zoom step and the area's bounds to 0.01°.
export function placementKey(v: PlacementView): string {
  const a = area(v);
  return `${zoomStep(v)}|${r2(a.west)}|${r2(a.east)}|${r2(a.south)}|${r2(a.north)}`;
}

// Anchors as Mercator x, y pairs (at most 20,000); `out` is reused when large enough.
export function placeAnchors(v: PlacementView, out?: Float32Array): { anchors: Float32Array; count: number } {
  const anchors = out && out.length >= GLYPH.maxAnchors * 2 ? out : new Float32Array(GLYPH.maxAnchors * 2);
  const a = area(v);
  const s = (360 * GLYPH.spacing) / (512 * Math.pow(2, zoomStep(v)));
  let n = 0;
  for (let k = Math.ceil(a.south / s); k * s <= a.north && n < GLYPH.maxAnchors; k++) {
    const lat = k * s;
    const sx = s / Math.max(Math.cos((lat * Math.PI) / 180), 0.05);
    const phi = (lat * Math.PI) / 180;
    const y = 0.5 - Math.log(Math.tan(Math.PI / 4 + phi / 2)) / (2 * Math.PI);
    for (let i = Math.ceil(a.west / sx); i * sx <= a.east && n < GLYPH.maxAnchors; i++) {
      const lon = ((((i * sx + 180) % 360) + 360) % 360) - 180;
      anchors[n * 2] = (lon + 180) / 360;
      anchors[n * 2 + 1] = y;
      n++;
    }
  }
  return { anchors, count: n };
}
