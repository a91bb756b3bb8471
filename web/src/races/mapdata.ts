// What the picked race draws on the map (zones, course, finish circle, gate lines, labels), the box
// the map fits to when a race is picked, and the hit test of a click on a gate line.
import type { Race, RaceGate, RacePoint } from './race';
import { t } from '../state/messages';
import { unwrap } from '../route/map/draw';
import { raceMarks } from '../route/panel/placement';

export const EARTH_NM = 3440.065;
const RAD = Math.PI / 180;
const MAX_LEG_NM = 60;

// The longitude moved by whole turns to within 180° of `ref`.
export const nearLon = (lon: number, ref: number): number => lon + 360 * Math.round((ref - lon) / 360);

export function distanceNm(a: RacePoint, b: RacePoint): number {
  const dLat = (b.lat - a.lat) * RAD;
  const dLon = (b.lon - a.lon) * RAD;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a.lat * RAD) * Math.cos(b.lat * RAD) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_NM * Math.asin(Math.min(1, Math.sqrt(h)));
}

// Points along the great circle from a to b, a and b included, no two more than `step` nm apart;
// longitudes follow on from a's without a jump.
export function greatCircle(a: RacePoint, b: RacePoint, step = MAX_LEG_NM): [number, number][] {
  const d = distanceNm(a, b);
  const n = Math.max(1, Math.ceil(d / step));
  const out: [number, number][] = [[a.lon, a.lat]];
  const delta = d / EARTH_NM;
  const [la1, lo1, la2, lo2] = [a.lat * RAD, a.lon * RAD, b.lat * RAD, b.lon * RAD];
  let prev = a.lon;
  for (let i = 1; i <= n; i++) {
    let lat: number;
    let lon: number;
    if (i === n || delta === 0) {
      lat = b.lat;
      lon = b.lon;
    } else {
      const f = i / n;
      const s = Math.sin(delta);
      const A = Math.sin((1 - f) * delta) / s;
      const B = Math.sin(f * delta) / s;
      const x = A * Math.cos(la1) * Math.cos(lo1) + B * Math.cos(la2) * Math.cos(lo2);
      const y = A * Math.cos(la1) * Math.sin(lo1) + B * Math.cos(la2) * Math.sin(lo2);
      const z = A * Math.sin(la1) + B * Math.sin(la2);
      lat = Math.atan2(z, Math.hypot(x, y)) / RAD;
      lon = Math.atan2(y, x) / RAD;
    }
    prev = nearLon(lon, prev);
    out.push([prev, lat]);
  }
  return out;
}

function destination(p: RacePoint, bearing: number, nm: number): RacePoint {
  const d = nm / EARTH_NM;
  const la = p.lat * RAD;
  const h = bearing * RAD;
  const lat = Math.asin(Math.sin(la) * Math.cos(d) + Math.cos(la) * Math.sin(d) * Math.cos(h));
  const lon = p.lon * RAD + Math.atan2(Math.sin(h) * Math.sin(d) * Math.cos(la), Math.cos(d) - Math.sin(la) * Math.sin(lat));
  return { lat: lat / RAD, lon: lon / RAD };
}

// ---- groups and marks -------------------------------------------------------------------------

export const enforcedGroups = (gates: readonly RaceGate[]): Set<number> => new Set(gates.filter((g) => g.enforced).map((g) => g.group));

// A group's name: the first non-empty name among its enforced gates, then its others, else "gate {group}".
export function groupName(gates: readonly RaceGate[], group: number): string {
  const mark = raceMarks(gates).find((m) => m.gate === group);
  if (mark) return mark.name;
  return gates.find((g) => g.group === group && g.name)?.name ?? t('race.gate', { group });
}

// The course's marks between start and finish: one per enforced group (its first enforced gate's
// `from`), by group; the plain waypoints when the race has no gates.
export function courseMarks(race: Pick<Race, 'gates' | 'waypoints'>): RacePoint[] {
  if (race.gates.length === 0) return race.waypoints.map((w) => ({ lat: w.lat, lon: w.lon }));
  return raceMarks(race.gates).map((m) => ({ lat: m.lat, lon: m.lon }));
}

export const highestGroup = (race: Pick<Race, 'gates'>): number => race.gates.reduce((m, g) => Math.max(m, g.group), 0);

// The game's gate counts are its own only when there is one per group up to the race's highest.
export const countsFit = (counts: readonly number[] | null, highest: number): counts is number[] => counts !== null && highest > 0 && counts.length === highest;

// ---- the feature set ----------------------------------------------------------------------------

type Geometry = { type: 'Polygon'; coordinates: [number, number][][] } | { type: 'LineString'; coordinates: [number, number][] } | { type: 'Point'; coordinates: [number, number] };

export interface RaceFeature {
  type: 'Feature';
  geometry: Geometry;
  properties: Record<string, string | number | boolean>;
}

export interface GateLine {
  key: string;
  kind: 'gate' | 'gate-hidden' | 'gate-off';
  groups: number[];
  group: number;
  passed: boolean;
  name: string;
  coordinates: [number, number][];
}

const end3 = (p: RacePoint) => `${p.lat.toFixed(3)},${p.lon.toFixed(3)}`;
const shown = (g: RaceGate) => g.display === 'buoy' || g.display === 'gate';

// One line per distinct gate line: the same two ends to 3 decimals in either order, and the same
// kind (rhumb or great circle).
export function gateLines(gates: readonly RaceGate[], passed: ReadonlySet<number>): GateLine[] {
  const enforced = enforcedGroups(gates);
  const lines = new Map<string, { gates: RaceGate[]; groups: number[] }>();
  for (const g of gates) {
    const inEnforced = enforced.has(g.group);
    if (inEnforced && !g.enforced && g.display !== 'gate') continue;
    const [a, b] = [end3(g.from), end3(g.to)].sort();
    const key = `${a}|${b}|${g.rhumb ? 'r' : 'g'}`;
    let line = lines.get(key);
    if (!line) lines.set(key, (line = { gates: [], groups: [] }));
    line.gates.push(g);
    if (inEnforced && !line.groups.includes(g.group)) line.groups.push(g.group);
  }
  const out: GateLine[] = [];
  for (const [key, { gates: on, groups }] of lines) {
    groups.sort((x, y) => x - y);
    const first = on[0];
    const kind = groups.length === 0 ? 'gate-off' : on.some(shown) ? 'gate' : 'gate-hidden';
    const open = groups.find((x) => !passed.has(x));
    const group = open ?? (groups[0] ?? first.group);
    const coordinates: [number, number][] = first.rhumb ? [[first.from.lon, first.from.lat], [nearLon(first.to.lon, first.from.lon), first.to.lat]] : greatCircle(first.from, first.to);
    out.push({ key, kind, groups, group, passed: groups.length > 0 && open === undefined, name: groupName(gates, group), coordinates });
  }
  return out;
}

export interface MapDataOptions {
  when: (ms: number) => string; // the start time in the displayed form
}

const feature = (geometry: Geometry, properties: RaceFeature['properties']): RaceFeature => ({ type: 'Feature', geometry, properties });

// The course line: the race's own course, else great circles through start, marks and finish.
export function courseLine(race: Race): [number, number][] | null {
  if (race.course.length >= 2) {
    return unwrap(race.course.map((p) => [p.lon, p.lat]));
  }
  const stops = [race.start, ...courseMarks(race), race.finish];
  let longest = 0;
  const out: [number, number][] = [];
  for (let i = 1; i < stops.length; i++) {
    longest = Math.max(longest, distanceNm(stops[i - 1], stops[i]));
    const leg = greatCircle(stops[i - 1], stops[i]);
    const shift = out.length ? out[out.length - 1][0] - leg[0][0] : 0;
    for (const [lon, lat] of out.length ? leg.slice(1) : leg) out.push([lon + shift, lat]);
  }
  return longest > 0 ? out : null;
}

export function raceMapData(race: Race, passed: ReadonlySet<number>, opts: MapDataOptions): { type: 'FeatureCollection'; features: RaceFeature[] } {
  const features: RaceFeature[] = [];
  for (const z of race.zones) {
    if (z.points.length < 3) continue;
    const ref = z.points[0].lon;
    const ring: [number, number][] = z.points.map((p) => [nearLon(p.lon, ref), p.lat]);
    const [f, l] = [ring[0], ring[ring.length - 1]];
    if (f[0] !== l[0] || f[1] !== l[1]) ring.push([f[0], f[1]]);
    features.push(feature({ type: 'Polygon', coordinates: [ring] }, { kind: 'zone', name: z.name }));
  }
  const course = courseLine(race);
  if (course) features.push(feature({ type: 'LineString', coordinates: course }, { kind: 'course' }));
  if (race.finish.radiusNm > 0) {
    const ring: [number, number][] = [];
    for (let i = 0; i <= 64; i++) {
      const p = destination(race.finish, (i * 360) / 64, race.finish.radiusNm);
      ring.push([nearLon(p.lon, race.finish.lon), p.lat]);
    }
    features.push(feature({ type: 'LineString', coordinates: ring }, { kind: 'finish-circle' }));
  }
  for (const g of gateLines(race.gates, passed)) {
    features.push(feature({ type: 'LineString', coordinates: g.coordinates }, { kind: g.kind, group: g.group, passed: g.passed, name: g.name, line: g.key }));
  }
  // Labels.
  const together = distanceNm(race.start, race.finish) <= 0.5;
  const when = race.start.time ? opts.when(Date.parse(race.start.time)) : null;
  const startText = [t('race.label.start'), together ? t('race.label.finish') : null, when].filter((x) => x !== null).join(' · ');
  const label = (p: RacePoint, text: string, role: string) => features.push(feature({ type: 'Point', coordinates: [p.lon, p.lat] }, { kind: 'label', role, label: text }));
  label(race.start, startText, 'start');
  race.waypoints.forEach((w, i) => label(w, w.name || t('race.label.mark', { n: i + 1 }), 'mark'));
  const enforced = enforcedGroups(race.gates);
  for (const g of race.gates) {
    if (!shown(g)) continue;
    if (!enforced.has(g.group)) {
      label(g.from, g.name, 'gate-dim');
      continue;
    }
    if (!g.enforced && g.display !== 'gate') continue;
    const name = g.name || groupName(race.gates, g.group);
    const text = passed.has(g.group) ? t('race.label.passed', { name }) : g.side === 'port' ? t('race.label.port', { name }) : g.side === 'starboard' ? t('race.label.starboard', { name }) : name;
    label(g.from, text, passed.has(g.group) ? 'gate-passed' : 'gate');
  }
  if (!together) label(race.finish, t('race.label.finish'), 'finish');
  return { type: 'FeatureCollection', features };
}

// ---- the map's fit ----------------------------------------------------------------------------

export type Box = [number, number, number, number]; // west, south, east, north

// The box of the start, the marks, the course and the finish, on the start's side of ±180, grown
// evenly until its larger side is at least 3°.
export function fitBox(race: Race): Box {
  const ref = race.start.lon;
  const pts = [race.start, ...courseMarks(race), ...race.course, race.finish];
  let [w, s, e, n] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const p of pts) {
    const lon = nearLon(p.lon, ref);
    w = Math.min(w, lon);
    e = Math.max(e, lon);
    s = Math.min(s, p.lat);
    n = Math.max(n, p.lat);
  }
  const grow = Math.max(0, 1.5 - Math.max(e - w, n - s) / 2);
  return [w - grow, Math.max(-90, s - grow), e + grow, Math.min(90, n + grow)];
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// The map's margins around the fit, from the panels on screen (null when a panel is closed).
export function fitMargins(size: { w: number; h: number }, p: { main: Rect | null; toolbar: Rect | null; dock: Rect | null; side: Rect | null }) {
  return {
    left: p.main ? Math.min(p.main.right + 30, 0.45 * size.w) : 60,
    top: Math.min((p.toolbar?.bottom ?? 0) + 30, 0.35 * size.h),
    bottom: p.dock ? Math.min(size.h - p.dock.top + 30, 0.4 * size.h) : 60,
    right: p.side ? Math.min(size.w - p.side.left + 30, 0.45 * size.w) : 70,
  };
}

// The zoom to ease to: 0.4 below the fit, at most 8.
export const fitZoom = (fit: number) => Math.min(8, fit - 0.4);

// ---- a click on a gate line -------------------------------------------------------------------

type Px = { x: number; y: number };

export function segmentDistance(p: Px, a: Px, b: Px): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = dx * dx + dy * dy;
  const f = len === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len));
  return Math.hypot(p.x - (a.x + f * dx), p.y - (a.y + f * dy));
}

// The gate line within reach of the click (4 px, 10 on a coarse pointer), nearest first.
export function gateAt(lines: readonly { line: GateLine; px: Px[] }[], p: Px, coarse: boolean): GateLine | null {
  const reach = coarse ? 10 : 4;
  let best: GateLine | null = null;
  let bestD = Infinity;
  for (const { line, px } of lines) {
    if (line.groups.length === 0) continue;
    for (let i = 1; i < px.length; i++) {
      const d = segmentDistance(p, px[i - 1], px[i]);
      if (d <= reach && d < bestD) {
        bestD = d;
        best = line;
      }
    }
  }
  return best;
}
