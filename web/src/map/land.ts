// Land polygons and lines cut at the antimeridian, the same in the page, in the detail protocol
// (inside the map's workers) and in the land test's and the land mask's workers. A ring that
// crosses ±180 is made continuous, closed over the pole when it runs round one, then cut into the
// parts that fall within −180..180 and the parts beyond, shifted back by 360°: no stripe across
// the map.
import { feature } from 'topojson-client';
import type { LandTopology } from './detail-protocol';

export type Point = [number, number];
export type Ring = Point[];
export type Polygon = Ring[]; // outer ring, then holes

interface Geometry {
  type: string;
  coordinates?: unknown;
  geometries?: Geometry[];
}
interface FeatureLike {
  geometry: Geometry | null;
}

const MIN_AREA = 1e-9;

// Longitudes made continuous: a step of more than 180° moves every following point by 360°.
export function unwrapRing(ring: readonly Point[]): Ring {
  const out: Ring = [];
  let shift = 0;
  for (let i = 0; i < ring.length; i++) {
    const [x, y] = ring[i];
    if (i > 0) {
      const step = x + shift - out[i - 1][0];
      if (step > 180) shift -= 360;
      else if (step < -180) shift += 360;
    }
    out.push([x + shift, y]);
  }
  return out;
}

function meanLatitude(ring: Ring): number {
  let s = 0;
  for (const p of ring) s += p[1];
  return ring.length ? s / ring.length : 0;
}

// A ring round a pole ends 360° from where it began: it is closed along the pole's latitude.
export function closeOverPole(ring: Ring): Ring {
  if (ring.length < 2) return ring;
  const first = ring[0];
  const last = ring[ring.length - 1];
  if (Math.abs(last[0] - first[0]) < 180) return ring;
  const pole = meanLatitude(ring) < 0 ? -90 : 90;
  return [...ring, [last[0], pole], [first[0], pole], [first[0], first[1]]];
}

// One side of a meridian (Sutherland–Hodgman against one edge), crossings interpolated linearly.
function clipSide(ring: Ring, x0: number, keepEast: boolean): Ring {
  const out: Ring = [];
  const n = ring.length;
  if (n === 0) return out;
  const inside = (p: Point) => (keepEast ? p[0] >= x0 : p[0] <= x0);
  for (let i = 0; i < n; i++) {
    const a = ring[i];
    const b = ring[(i + 1) % n];
    const ia = inside(a);
    const ib = inside(b);
    if (ia) out.push(a);
    if (ia !== ib) {
      const t = (x0 - a[0]) / (b[0] - a[0]);
      out.push([x0, a[1] + (b[1] - a[1]) * t]);
    }
  }
  return out;
}

export function ringArea(ring: readonly Point[]): number {
  let s = 0;
  for (let i = 0, n = ring.length; i < n; i++) {
    const a = ring[i];
    const b = ring[(i + 1) % n];
    s += a[0] * b[1] - b[0] * a[1];
  }
  return Math.abs(s) / 2;
}

function openRing(ring: Ring): Ring {
  const n = ring.length;
  if (n > 1 && ring[0][0] === ring[n - 1][0] && ring[0][1] === ring[n - 1][1]) return ring.slice(0, n - 1);
  return ring;
}

function keepPart(ring: Ring, shift: number): Ring | null {
  const open = openRing(ring);
  if (open.length < 3 || ringArea(open) <= MIN_AREA) return null;
  const out: Ring = open.map(([x, y]) => [x + shift, y]);
  out.push([out[0][0], out[0][1]]);
  return out;
}

// The parts of a continuous ring within −180..180, west of −180 (+360) and east of 180 (−360).
export function cutRing(ring: Ring): Ring[] {
  const open = openRing(ring);
  let lo = Infinity;
  let hi = -Infinity;
  for (const p of open) {
    if (p[0] < lo) lo = p[0];
    if (p[0] > hi) hi = p[0];
  }
  const parts: Ring[] = [];
  const add = (r: Ring, shift: number) => {
    const k = keepPart(r, shift);
    if (k) parts.push(k);
  };
  if (lo >= -180 && hi <= 180) {
    add(open, 0);
    return parts;
  }
  add(clipSide(clipSide(open, -180, true), 180, false), 0);
  if (lo < -180) add(clipSide(open, -180, false), 360);
  if (hi > 180) add(clipSide(open, 180, true), -360);
  return parts;
}

// Even-odd test of a point in a ring.
export function inRing(p: Point, ring: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const [xi, yi] = ring[i];
    const [xj, yj] = ring[j];
    if (yi > p[1] !== yj > p[1] && p[0] < ((xj - xi) * (p[1] - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// One polygon (outer ring and holes) → the polygons it becomes.
export function cutPolygon(rings: readonly (readonly Point[])[]): Polygon[] {
  if (rings.length === 0) return [];
  const outers = cutRing(closeOverPole(unwrapRing(rings[0])));
  const polys: Polygon[] = outers.map((r) => [r]);
  for (let h = 1; h < rings.length; h++) {
    for (const hole of cutRing(unwrapRing(rings[h]))) {
      const owner = polys.find((poly) => inRing(hole[0], poly[0]));
      if (owner) owner.push(hole);
    }
  }
  return polys;
}

function polygonsOf(g: Geometry | null, out: Polygon[]): void {
  if (!g) return;
  if (g.type === 'Polygon') out.push(...cutPolygon(g.coordinates as Point[][]));
  else if (g.type === 'MultiPolygon') for (const p of g.coordinates as Point[][][]) out.push(...cutPolygon(p));
  else if (g.type === 'GeometryCollection') for (const c of g.geometries ?? []) polygonsOf(c, out);
}

// Land from a GeoJSON feature collection, feature or geometry.
export function landPolygons(data: { type: string; features?: FeatureLike[] } & Partial<Geometry> & Partial<FeatureLike>): Polygon[] {
  const out: Polygon[] = [];
  if (data.type === 'FeatureCollection') for (const f of data.features ?? []) polygonsOf(f.geometry, out);
  else if (data.type === 'Feature') polygonsOf(data.geometry ?? null, out);
  else polygonsOf(data as Geometry, out);
  return out;
}

// The 1:10m land document at `url`, read and cut: what the land test's and the sea mask's workers
// start from.
export async function fetchLandPolygons(url: string): Promise<Polygon[]> {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  const topo = (await r.json()) as LandTopology;
  return landPolygons(feature(topo, topo.objects.land) as never);
}

export function polygonCollection(polys: Polygon[]) {
  return {
    type: 'FeatureCollection' as const,
    features: polys.map((coordinates) => ({ type: 'Feature' as const, properties: {}, geometry: { type: 'Polygon' as const, coordinates } })),
  };
}

// A line split where two consecutive points jump more than 180° of longitude, the crossing point
// interpolated at ±180 on both sides.
export function splitJumps(line: readonly Point[]): Ring[] {
  const out: Ring[] = [];
  let cur: Ring = [];
  for (let i = 0; i < line.length; i++) {
    const p = line[i];
    if (i > 0) {
      const a = line[i - 1];
      const d = p[0] - a[0];
      if (Math.abs(d) > 180) {
        const east = d < 0; // from near +180 across to near −180
        const bx = p[0] + (east ? 360 : -360);
        const t = ((east ? 180 : -180) - a[0]) / (bx - a[0]);
        const y = a[1] + (p[1] - a[1]) * (Number.isFinite(t) ? t : 0);
        cur.push([east ? 180 : -180, y]);
        if (cur.length >= 2) out.push(cur);
        cur = [[east ? -180 : 180, y]];
      }
    }
    cur.push([p[0], p[1]]);
  }
  if (cur.length >= 2) out.push(cur);
  return out;
}

const onFrame = (p: Point) => Math.abs(p[0]) > 179.999 || p[1] < -89.999;

// A line cut wherever two consecutive points both lie on the frame of the data (the antimeridian
// or the south edge): those edges are artefacts of the cut, not coast or border.
export function cutFrameEdges(line: readonly Point[]): Ring[] {
  const out: Ring[] = [];
  let cur: Ring = [];
  for (let i = 0; i < line.length; i++) {
    const p = line[i];
    if (i > 0 && onFrame(line[i - 1]) && onFrame(p)) {
      if (cur.length >= 2) out.push(cur);
      cur = [];
    }
    cur.push([p[0], p[1]]);
  }
  if (cur.length >= 2) out.push(cur);
  return out;
}

// A mesh (MultiLineString or LineString, or a collection of them) as lines fit to draw.
export function meshLines(g: Geometry | { type: string; features?: FeatureLike[] }): Ring[] {
  const lines: Point[][] = [];
  const collect = (x: Geometry | null) => {
    if (!x) return;
    if (x.type === 'LineString') lines.push(x.coordinates as Point[]);
    else if (x.type === 'MultiLineString') lines.push(...(x.coordinates as Point[][]));
    else if (x.type === 'GeometryCollection') for (const c of x.geometries ?? []) collect(c);
  };
  if (g.type === 'FeatureCollection') for (const f of (g as { features?: FeatureLike[] }).features ?? []) collect(f.geometry);
  else collect(g as Geometry);
  const out: Ring[] = [];
  for (const l of lines) for (const part of splitJumps(l)) out.push(...cutFrameEdges(part));
  return out;
}

export function lineCollection(lines: Ring[]) {
  return {
    type: 'FeatureCollection' as const,
    features: lines.length ? [{ type: 'Feature' as const, properties: {}, geometry: { type: 'MultiLineString' as const, coordinates: lines } }] : [],
  };
}
