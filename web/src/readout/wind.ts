// The readout's texts that depend on more than one answer: the game's own wind near its boat, and
// a regional model's "outside" message.
import { haversine } from '../state/units';

export interface GameWind {
  tws: number;
  twd: number;
  at: number;
}

export interface GameBoatFix {
  lat?: unknown;
  lon?: unknown;
  heading?: unknown;
  twa?: unknown;
  tws?: unknown;
  calcTime?: unknown;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
export const timeOf = (v: unknown): number | null => (typeof v === 'number' ? (Number.isFinite(v) ? v : null) : typeof v === 'string' ? (Number.isFinite(Date.parse(v)) ? Date.parse(v) : null) : null);

// The game's wind at a place and time: only within 0.5 nm of the boat and 30 minutes of its
// calculation, from the boat's TWS, TWA and heading.
export function gameWindAt(boat: GameBoatFix | null | undefined, place: { lat: number; lon: number }, time: number): GameWind | null {
  if (!boat) return null;
  const [lat, lon, heading, twa, tws, at] = [num(boat.lat), num(boat.lon), num(boat.heading), num(boat.twa), num(boat.tws), timeOf(boat.calcTime)];
  if (lat === null || lon === null || heading === null || twa === null || tws === null || at === null) return null;
  if (haversine([lon, lat], [place.lon, place.lat]) > 0.5) return null;
  if (Math.abs(time - at) > 30 * 60_000) return null;
  return { tws, twd: (((heading + twa + 360) % 360) + 360) % 360, at };
}

// Signed differences: ours less the game's, the direction the shorter way round.
export function windDifference(ours: { speedKt: number; direction: number }, game: GameWind): { speed: number; direction: number } {
  const d = ((((ours.direction - game.twd) % 360) + 540) % 360) - 180;
  return { speed: ours.speedKt - game.tws, direction: d === -180 ? 180 : d };
}

export const signed = (v: number, decimals: number) => {
  const text = Math.abs(v).toFixed(decimals);
  return Number(text) === 0 ? text : `${v > 0 ? '+' : '−'}${text}`;
};

// "ICON-EU 0.0625° (Europe)" → the name and the region in brackets.
export function splitLabel(label: string): { name: string; region: string | null } {
  const m = /^(.*?)\s*\(([^()]+)\)\s*$/.exec(label);
  return m ? { name: m[1], region: m[2] } : { name: label, region: null };
}

// A failure's message for a model: a regional model's "outside …" answer reads as its note.
export function outsideNote(message: string, label: string, regional: boolean, t: (key: string, p: Record<string, string>) => string): string | null {
  if (!regional || !message.startsWith('outside ')) return null;
  const { name, region } = splitLabel(label);
  return region ? t('readout.outside.region', { name, region }) : t('readout.outside.grid', { name });
}

// The run read when it is newer than the game's active cycle: the game's wind reaches it only
// from its cycle plus the game's delay, blended in over the blend hours (3 when not given).
export interface RunAhead {
  cycle: number;
  game: number;
  start: number;
  end: number;
  blend: { from: number; share: number } | null;
}

export function runAhead(read: { cycle: string; blend: { from: string; to: string; share: number } | null }, game: { activeCycle: string | null; delayHours: number; blendHours: number }): RunAhead | null {
  const active = game.activeCycle === null ? NaN : Date.parse(game.activeCycle);
  const cycle = Date.parse(read.blend ? read.blend.to : read.cycle);
  if (!Number.isFinite(active) || !Number.isFinite(cycle) || cycle <= active) return null;
  const start = cycle + game.delayHours * 3600_000;
  const end = start + (game.blendHours > 0 ? game.blendHours : 3) * 3600_000;
  const from = read.blend ? Date.parse(read.blend.from) : NaN;
  return { cycle, game: active, start, end, blend: read.blend && Number.isFinite(from) ? { from, share: read.blend.share } : null };
}
