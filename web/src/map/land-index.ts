// Whether a point lies on land, from the land polygons themselves (the 1:10m land cut at ±180,
// map/land.ts): the same answer at every zoom, wherever the map is looking. The ring edges are kept
// by bands of latitude, so that a point is tested against the edges of its band only: a ray from
// the point to the east crosses land's edges an odd number of times inside land (even-odd over all
// rings, holes included; the cut polygons do not overlap).
import { normaliseLon } from '../state/units';
import type { Polygon } from './land';

export const BAND_DEGREES = 0.1;
const BANDS = Math.round(180 / BAND_DEGREES);

export interface LandIndex {
  // edges of band k: edges[4 × offsets[k] ... 4 × offsets[k + 1]), each x1, y1, x2, y2 in degrees
  offsets: Uint32Array;
  edges: Float32Array;
}

const bandOf = (lat: number) => Math.min(BANDS - 1, Math.max(0, Math.floor((lat + 90) / BAND_DEGREES)));

// Calls `edge` for every edge of every ring that is not level (a level edge is never crossed), with
// its ends as the index will hold them (32-bit floats, so that the bands agree with the test).
function eachEdge(polygons: readonly Polygon[], edge: (x1: number, y1: number, x2: number, y2: number) => void): void {
  for (const polygon of polygons)
    for (const ring of polygon)
      for (let i = 0, n = ring.length; i < n; i++) {
        const a = ring[i];
        const b = ring[(i + 1) % n];
        const y1 = Math.fround(a[1]);
        const y2 = Math.fround(b[1]);
        if (y1 !== y2) edge(Math.fround(a[0]), y1, Math.fround(b[0]), y2);
      }
}

export function buildLandIndex(polygons: readonly Polygon[]): LandIndex {
  const counts = new Uint32Array(BANDS + 1);
  eachEdge(polygons, (_x1, y1, _x2, y2) => {
    for (let k = bandOf(Math.min(y1, y2)), last = bandOf(Math.max(y1, y2)); k <= last; k++) counts[k + 1]++;
  });
  const offsets = new Uint32Array(BANDS + 1);
  for (let k = 0; k < BANDS; k++) offsets[k + 1] = offsets[k] + counts[k + 1];
  const edges = new Float32Array(offsets[BANDS] * 4);
  const next = offsets.slice(0, BANDS);
  eachEdge(polygons, (x1, y1, x2, y2) => {
    for (let k = bandOf(Math.min(y1, y2)), last = bandOf(Math.max(y1, y2)); k <= last; k++) {
      const at = next[k]++ * 4;
      edges[at] = x1;
      edges[at + 1] = y1;
      edges[at + 2] = x2;
      edges[at + 3] = y2;
    }
  });
  return { offsets, edges };
}

// Land at the point (degrees; the longitude taken round the globe). A point that is not a number
// is nowhere: false.
export function landAt(index: LandIndex, lon: number, lat: number): boolean {
  if (!Number.isFinite(lon) || !Number.isFinite(lat) || Math.abs(lat) > 90) return false;
  const x = normaliseLon(lon);
  const k = bandOf(lat);
  const e = index.edges;
  let inside = false;
  for (let i = index.offsets[k] * 4, end = index.offsets[k + 1] * 4; i < end; i += 4) {
    const y1 = e[i + 1];
    const y2 = e[i + 3];
    if (y1 > lat !== y2 > lat && x < e[i] + ((lat - y1) * (e[i + 2] - e[i])) / (y2 - y1)) inside = !inside;
  }
  return inside;
}
