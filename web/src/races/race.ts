// A race as GET /api/races gives it, the alias table its ids pass through before they key anything
// stored, and the stored choices (`zel.race`, `zel.race.none`, `zel.race.passed`, `zel.race.counts`).
import { readJson, readRaw, writeJson, writeRaw } from '../state/storage';
import type { RacesAnswer } from '../api/boats';
import type { GameBoat } from '../api/game';

export interface RacePoint {
  lat: number;
  lon: number;
}

export interface RaceGate {
  group: number;
  name: string;
  enforced: boolean;
  display: string; // "buoy", "gate" or another
  side: 'port' | 'starboard' | 'any';
  from: RacePoint;
  to: RacePoint;
  rhumb: boolean;
}

export interface Race {
  id: string;
  name: string;
  state: 'upcoming' | 'running' | 'finished';
  start: RacePoint & { time: string | null };
  finish: RacePoint & { radiusNm: number };
  end: string | null;
  boats: string[];
  missing: string[];
  waypoints: (RacePoint & { name: string })[];
  gates: RaceGate[];
  course: RacePoint[];
  zones: { name: string; points: RacePoint[] }[];
  zonesFrom: string | null;
  zonesUpdated: string | null;
  courseNm: number;
  windGrid: number | null;
}

// Ids the game renamed: the old one reads as the new one wherever a stored choice, a count or a
// saved route is compared.
export const RACE_ALIASES: Readonly<Record<string, string>> = Object.freeze({
  'defi-azimut-2026': '779_1',
  'warm-up-alpina-2026': '848_1',
});

export const raceKey = (id: string): string => (Object.hasOwn(RACE_ALIASES, id) ? RACE_ALIASES[id] : id);

export const sameRace = (a: string | null | undefined, b: string | null | undefined): boolean => a != null && b != null && raceKey(a) === raceKey(b);

export const racesOf = (answer: RacesAnswer | null): Race[] => (answer?.races ?? []) as unknown as Race[];

export function findRace(races: readonly Race[], id: string | null): Race | null {
  if (id === null) return null;
  const key = raceKey(id);
  return races.find((r) => raceKey(r.id) === key) ?? null;
}

// The race the game's boat sails when the list does not hold it (a list older than the race), or
// null: the list is to be asked again.
export function unknownGameRace(boat: GameBoat | null, answer: RacesAnswer | null): string | null {
  const race = boat?.on ? boat.boat?.race : undefined;
  if (typeof race !== 'string' || race === '' || !answer) return null;
  return findRace(racesOf(answer), race) ? null : race;
}

// ---- stored choices ---------------------------------------------------------------------------

export const noneChosen = () => readRaw('zel.race.none') === '1';

export function storeChoice(id: string | null, none: boolean): void {
  writeRaw('zel.race', id === null ? '' : raceKey(id));
  writeRaw('zel.race.none', none ? '1' : '');
}

type GroupsByRace = Record<string, number[]>;

const groupList = (v: unknown): number[] | null => (Array.isArray(v) && v.every((n) => Number.isInteger(n) && n > 0) ? [...new Set(v as number[])].sort((a, b) => a - b) : null);

function byRace<T>(v: unknown, each: (x: unknown) => T | null): Record<string, T> | null {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
  const out: Record<string, T> = {};
  for (const [k, x] of Object.entries(v)) {
    const ok = each(x);
    if (ok !== null) out[raceKey(k)] = ok;
  }
  return out;
}

const countList = (v: unknown): number[] | null => (Array.isArray(v) && v.every((n) => typeof n === 'number' && Number.isFinite(n)) ? (v as number[]) : null);

export function readPassed(race: string): Set<number> {
  const all = readJson<GroupsByRace>('zel.race.passed', (v) => byRace(v, groupList), {});
  return new Set(all[raceKey(race)] ?? []);
}

export function writePassed(race: string, groups: ReadonlySet<number>): void {
  const all = readJson<GroupsByRace>('zel.race.passed', (v) => byRace(v, groupList), {});
  all[raceKey(race)] = [...groups].filter((g) => Number.isInteger(g) && g > 0).sort((a, b) => a - b);
  writeJson('zel.race.passed', all);
}

export function readCounts(race: string): number[] | null {
  const all = readJson<Record<string, number[]>>('zel.race.counts', (v) => byRace(v, countList), {});
  return all[raceKey(race)] ?? null;
}

export function writeCounts(race: string, counts: readonly number[]): void {
  const all = readJson<Record<string, number[]>>('zel.race.counts', (v) => byRace(v, countList), {});
  all[raceKey(race)] = [...counts];
  writeJson('zel.race.counts', all);
}
