// Graticules at five levels, the parallels, and the edge labels.
import type { Point } from './land';

export interface GraticuleLevel {
  id: string;
  source: string;
  step: number;
  coarser: number | null; // the lines of this step are left out
  minzoom: number;
  sampling: number | null; // points every so many degrees; null: end points only
}

export const GRATICULE_LEVELS: readonly GraticuleLevel[] = [
  { id: 'graticule', source: 'graticule', step: 10, coarser: null, minzoom: 0, sampling: 2 },
  { id: 'graticule-5', source: 'graticule5', step: 5, coarser: 10, minzoom: 4, sampling: 2 },
  { id: 'graticule-1', source: 'graticule1', step: 1, coarser: 5, minzoom: 6.5, sampling: null },
  { id: 'graticule-025', source: 'graticule025', step: 0.25, coarser: 1, minzoom: 8.5, sampling: null },
  { id: 'graticule-005', source: 'graticule005', step: 0.05, coarser: 0.25, minzoom: 11, sampling: null },
];

export const graticuleStep = (zoom: number) => GRATICULE_LEVELS.reduce((s, l) => (l.minzoom <= zoom ? l.step : s), 10);

const round6 = (v: number) => Math.round(v * 1e6) / 1e6;
const multipleOf = (v: number, k: number) => Math.abs(v / k - Math.round(v / k)) < 1e-9;

function span(from: number, to: number, every: number | null): number[] {
  if (every === null) return [from, to];
  const out: number[] = [];
  const n = Math.floor((to - from) / every + 1e-9);
  for (let i = 0; i <= n; i++) out.push(from + i * every);
  if (out[out.length - 1] < to - 1e-9) out.push(to);
  return out;
}

// Meridians from −80 to 80 and parallels from −180 to 180, every `step` degrees; the lines of the
// coarser step left out.
export function graticuleLines(step: number, coarser: number | null, sampling: number | null): Point[][] {
  const lines: Point[][] = [];
  const nLon = Math.round(360 / step);
  for (let i = 0; i < nLon; i++) {
    const lon = round6(-180 + i * step);
    if (coarser !== null && multipleOf(lon, coarser)) continue;
    lines.push(span(-80, 80, sampling).map((lat) => [lon, round6(lat)]));
  }
  const nLat = Math.round(160 / step);
  for (let i = 0; i <= nLat; i++) {
    const lat = round6(-80 + i * step);
    if (coarser !== null && multipleOf(lat, coarser)) continue;
    lines.push(span(-180, 180, sampling).map((lon) => [round6(lon), lat]));
  }
  return lines;
}

export function graticuleData(level: GraticuleLevel) {
  return { type: 'FeatureCollection' as const, features: [{ type: 'Feature' as const, properties: {}, geometry: { type: 'MultiLineString' as const, coordinates: graticuleLines(level.step, level.coarser, level.sampling) } }] };
}

export const PARALLELS: readonly { kind: 'equator' | 'tropic' | 'polar'; lat: number }[] = [
  { kind: 'equator', lat: 0 },
  { kind: 'tropic', lat: 23.4358 },
  { kind: 'tropic', lat: -23.4358 },
  { kind: 'polar', lat: 66.5642 },
  { kind: 'polar', lat: -66.5642 },
];

export function parallelsData() {
  return {
    type: 'FeatureCollection' as const,
    features: PARALLELS.map((p) => ({
      type: 'Feature' as const,
      properties: { kind: p.kind },
      geometry: { type: 'LineString' as const, coordinates: span(-180, 180, 2).map((lon) => [lon, p.lat]) },
    })),
  };
}

// A label in the user's position format: degrees with two-digit minutes when they are not zero,
// or decimal degrees to 0.01; the hemisphere letter except at 0.
export function graticuleLabel(value: number, axis: 'lat' | 'lon', format: 'deg' | 'dms'): string {
  let v = value;
  if (axis === 'lon') v = ((((v + 180) % 360) + 360) % 360) - 180;
  if (Math.abs(v) < 1e-9) return '0°';
  if (axis === 'lon' && Math.abs(Math.abs(v) - 180) < 1e-9) v = 180;
  const letter = axis === 'lat' ? (v > 0 ? 'N' : 'S') : v > 0 && v < 180 ? 'E' : v === 180 ? '' : 'W';
  const a = Math.abs(v);
  let text: string;
  if (format === 'dms') {
    let d = Math.floor(a + 1e-9);
    let m = Math.round((a - d) * 60);
    if (m === 60) {
      d += 1;
      m = 0;
    }
    text = m === 0 ? `${d}°` : `${d}°${String(m).padStart(2, '0')}′`;
  } else {
    text = `${Number((Math.round(a * 100) / 100).toFixed(2))}°`;
  }
  return letter ? `${text} ${letter}` : text;
}

export interface EdgeLabel {
  text: string;
  x: number;
  y: number;
  axis: 'lat' | 'lon';
}

export const CHAR_PX = 6.1;
const INSET = 8;
const SCAN = 6;

// The map seen from the labels: screen → longitude/latitude (null off the globe) and back.
export interface LabelView {
  width: number;
  height: number;
  unproject(x: number, y: number): { lon: number; lat: number } | null;
  project(lon: number, lat: number): { x: number; y: number } | null; // null when not visible
}

// Labels closer than half their widths plus 8 px to a kept neighbour, or too close to the ends of
// their edge, are dropped.
export function dropCrowded<T extends { at: number; text: string }>(labels: T[], length: number): T[] {
  const sorted = [...labels].sort((a, b) => a.at - b.at);
  const kept: T[] = [];
  for (const l of sorted) {
    const half = (l.text.length * CHAR_PX) / 2;
    if (l.at - half < INSET || l.at + half > length - INSET) continue;
    const prev = kept[kept.length - 1];
    if (prev && l.at - prev.at < half + (prev.text.length * CHAR_PX) / 2 + INSET) continue;
    kept.push(l);
  }
  return kept;
}

// The crossings of the values `k × step` along a scanned edge, interpolated between samples.
function crossings(samples: { at: number; v: number }[], step: number, lo: number, hi: number): { at: number; v: number }[] {
  const out: { at: number; v: number }[] = [];
  for (let i = 1; i < samples.length; i++) {
    const a = samples[i - 1];
    const b = samples[i];
    const min = Math.min(a.v, b.v);
    const max = Math.max(a.v, b.v);
    for (let k = Math.ceil(min / step - 1e-9); k * step <= max + 1e-9; k++) {
      const v = k * step;
      if (v < lo - 1e-9 || v > hi + 1e-9) continue;
      if (out.some((o) => Math.abs(o.v - v) < 1e-9)) continue;
      const t = b.v === a.v ? 0 : (v - a.v) / (b.v - a.v);
      out.push({ at: a.at + (b.at - a.at) * t, v });
    }
  }
  return out;
}

export function edgeLabels(view: LabelView, step: number, format: 'deg' | 'dms'): EdgeLabel[] {
  const { width, height } = view;
  // Left edge: latitudes.
  const left: { at: number; v: number }[] = [];
  for (let y = 0; y <= height; y += SCAN) {
    const p = view.unproject(INSET, y);
    if (p) left.push({ at: y, v: p.lat });
    else if (left.length) left.push({ at: NaN, v: NaN });
  }
  const lats = crossings(segmentsOf(left), step, -80, 80).map((c) => ({ at: c.at, text: graticuleLabel(c.v, 'lat', format), v: c.v }));
  // Bottom edge: longitudes, unwrapped along the scan.
  const bottom: { at: number; v: number }[] = [];
  let shift = 0;
  let prev: number | null = null;
  for (let x = 0; x <= width; x += SCAN) {
    const p = view.unproject(x, height - INSET);
    if (!p) {
      if (bottom.length) bottom.push({ at: NaN, v: NaN });
      prev = null;
      continue;
    }
    if (prev !== null) {
      if (p.lon + shift - prev > 180) shift -= 360;
      else if (p.lon + shift - prev < -180) shift += 360;
    }
    prev = p.lon + shift;
    bottom.push({ at: x, v: prev });
  }
  const lons = crossings(segmentsOf(bottom), step, -Infinity, Infinity).map((c) => ({ at: c.at, text: graticuleLabel(c.v, 'lon', format), v: c.v }));
  // Meridians that miss the bottom edge: at their lowest visible point in the lower half.
  const labelled = new Set(lons.map((l) => wrapLon(l.v).toFixed(6)));
  const extra: EdgeLabel[] = [];
  const n = Math.round(360 / step);
  if (n <= 720) {
    for (let i = 0; i < n; i++) {
      const lon = -180 + i * step;
      if (labelled.has(wrapLon(lon).toFixed(6))) continue;
      let low: { x: number; y: number } | null = null;
      let top = Infinity;
      for (let lat = -80; lat <= 80; lat += 2) {
        const s = view.project(lon, lat);
        if (!s || s.x < 0 || s.x > width || s.y < 0 || s.y > height) continue;
        if (!low || s.y > low.y) low = s;
        top = Math.min(top, s.y);
      }
      if (low && low.y > height / 2 && low.y - top >= 60) extra.push({ text: graticuleLabel(lon, 'lon', format), x: low.x, y: Math.min(low.y, height - INSET), axis: 'lon' });
    }
  }
  return [
    ...dropCrowded(lats, height).map((l) => ({ text: l.text, x: INSET, y: l.at, axis: 'lat' as const })),
    ...dropCrowded(lons, width).map((l) => ({ text: l.text, x: l.at, y: height - INSET, axis: 'lon' as const })),
    ...extra,
  ];
}

const wrapLon = (v: number) => ((((v + 180) % 360) + 360) % 360) - 180;

// Samples with gaps (NaN) → consecutive samples only (the gap breaks the interpolation).
function segmentsOf(samples: { at: number; v: number }[]): { at: number; v: number }[] {
  const out: { at: number; v: number }[] = [];
  for (const s of samples) {
    if (Number.isNaN(s.at)) {
      if (out.length && !Number.isNaN(out[out.length - 1].at)) out.push(s);
      continue;
    }
    out.push(s);
  }
  // crossings() skips pairs with a NaN in them, since min/max of NaN give no k.
  return out;
}
