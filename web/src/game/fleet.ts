// The game's fleet: each boat's class and colour, the drawing order, its hover text, and the fleet
// finder's matches.
import { t } from '../state/messages';
import { unwrap } from '../route/map/draw';
import type { FleetBoat } from '../state/game';

export type FleetClass = 'pilot' | 'real' | 'top' | 'mine' | 'sponsor' | 'certified' | 'other';

export const FLEET_COLOURS: Readonly<Record<FleetClass, string>> = {
  pilot: '#ffffff',
  real: '#ff4d4d',
  top: '#fab219',
  mine: '#4cc9f0',
  sponsor: '#b388ff',
  certified: '#2ec4a0',
  other: '#c8c8cc',
};

export function fleetClass(b: Pick<FleetBoat, 'kind' | 'team' | 'followed'>): FleetClass {
  if (b.kind === 'pilotBoat') return 'pilot';
  if (b.kind === 'real') return 'real';
  if (b.kind === 'top') return 'top';
  if (b.team || b.followed) return 'mine';
  if (b.kind === 'sponsor') return 'sponsor';
  if (b.kind === 'certified') return 'certified';
  return 'other';
}

// Higher is drawn on top: the boat just found, real boats, the other named classes, the rest, and
// arrived boats under all.
export function drawOrder(b: FleetBoat, found: boolean): number {
  if (found) return 3;
  if (b.state === 'arrived') return -1;
  const c = fleetClass(b);
  return c === 'real' ? 2 : c === 'other' ? 0 : 1;
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function fleetBoats(list: unknown[]): FleetBoat[] {
  const out: FleetBoat[] = [];
  for (const x of list) {
    if (!x || typeof x !== 'object') continue;
    const o = x as Record<string, unknown>;
    const lat = num(o.lat);
    const lon = num(o.lon);
    if (lat === null || lon === null) continue;
    const ms = (v: unknown) => (typeof v === 'number' ? v : typeof v === 'string' ? Date.parse(v) : NaN);
    out.push({
      userId: String(o.userId ?? ''),
      name: typeof o.name === 'string' && o.name ? o.name : null,
      lat,
      lon,
      heading: num(o.heading),
      speed: num(o.speed),
      rank: num(o.rank),
      state: typeof o.state === 'string' ? o.state : null,
      kind: typeof o.kind === 'string' ? o.kind : null,
      team: o.team === true,
      followed: o.followed === true,
      track: Array.isArray(o.track) ? (o.track as FleetBoat['track']).filter((p) => p && num(p.lat) !== null && num(p.lon) !== null).map((p) => ({ ts: ms(p.ts), lat: p.lat, lon: p.lon })) : [],
      calcTime: Number.isFinite(ms(o.calcTime)) ? ms(o.calcTime) : null,
      sail: num(o.sail),
      twa: num(o.twa),
    });
  }
  return out;
}

export function hoverText(b: FleetBoat): string {
  const name = b.kind === 'pilotBoat' ? t('fleet.pilot') : (b.name ?? t('fleet.unnamed'));
  const parts = [name];
  if (b.rank !== null) parts.push(t('fleet.rank', { rank: b.rank }));
  parts.push(b.state === 'arrived' ? t('fleet.arrived') : b.speed !== null ? t('fleet.speed', { speed: b.speed.toFixed(2) }) : '');
  const text = parts.filter(Boolean).join(' · ');
  return b.track.length ? `${text}${t('fleet.trackHint')}` : text;
}

// A name without accents and case.
export const folded = (s: string) => s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

export const FINDER_SHOWN = 8;

// The boats whose names hold the text: those starting with it first, then by rank (unranked last).
export function findBoats(boats: readonly FleetBoat[], text: string): { shown: FleetBoat[]; more: number } {
  const q = folded(text.trim());
  if (!q) return { shown: [], more: 0 };
  const hits = boats
    .filter((b) => b.name && folded(b.name).includes(q))
    .map((b) => ({ b, starts: folded(b.name as string).startsWith(q) }))
    .sort((x, y) => Number(y.starts) - Number(x.starts) || (x.b.rank ?? Infinity) - (y.b.rank ?? Infinity))
    .map((x) => x.b);
  return { shown: hits.slice(0, FINDER_SHOWN), more: Math.max(0, hits.length - FINDER_SHOWN) };
}

// A line of points from `track`, ending at the boat when its position is newer, longitudes unwrapped.
export function trackLine(points: readonly { ts: number; lat: number; lon: number }[], end: { lat: number; lon: number; at: number | null } | null): [number, number][] {
  const pts = [...points].sort((a, b) => a.ts - b.ts);
  const all: { lat: number; lon: number }[] = [...pts];
  if (end && (pts.length === 0 || (end.at !== null && end.at > pts[pts.length - 1].ts))) all.push(end);
  return unwrap(all.map((p) => [p.lon, p.lat]));
}
