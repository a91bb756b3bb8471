// The scale bar: the distance between two screen points 110 px apart across the middle of the map,
// rounded down to 1, 2 or 5 × 10ⁿ in the user's unit.
export const SCALE_PX = 110;

export function roundScale(d: number): number {
  if (!(d > 0) || !Number.isFinite(d)) return 0;
  const p = Math.pow(10, Math.floor(Math.log10(d)));
  const f = d / p;
  // A tiny margin keeps 2 from reading as 1.9999999.
  const m = f >= 5 - 1e-9 ? 5 : f >= 2 - 1e-9 ? 2 : 1;
  return m * p;
}

export interface ScaleBar {
  value: number;
  px: number;
}

export interface ScaleView {
  width: number;
  height: number;
  unproject(x: number, y: number): { lon: number; lat: number } | null;
  project(lon: number, lat: number): { x: number; y: number } | null;
}

const R_KM = 6371.0088;

export function haversineKm(a: { lon: number; lat: number }, b: { lon: number; lat: number }): number {
  const r = Math.PI / 180;
  const dLat = (b.lat - a.lat) * r;
  const dLon = (b.lon - a.lon) * r;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * r) * Math.cos(b.lat * r) * Math.sin(dLon / 2) ** 2;
  return 2 * R_KM * Math.asin(Math.min(1, Math.sqrt(h)));
}

// `toUnit` turns kilometres into the user's distance unit. Null when either point is off the globe
// (it does not map back to itself within 2 px).
export function scaleBar(view: ScaleView, toUnit: (km: number) => number): ScaleBar | null {
  const y = view.height / 2;
  const x0 = view.width / 2 - SCALE_PX / 2;
  const x1 = x0 + SCALE_PX;
  const ends: { lon: number; lat: number }[] = [];
  for (const x of [x0, x1]) {
    const p = view.unproject(x, y);
    if (!p) return null;
    const back = view.project(p.lon, p.lat);
    if (!back || Math.hypot(back.x - x, back.y - y) > 2) return null;
    ends.push(p);
  }
  const d = toUnit(haversineKm(ends[0], ends[1]));
  const value = roundScale(d);
  if (!value) return null;
  return { value, px: (SCALE_PX * value) / d };
}
