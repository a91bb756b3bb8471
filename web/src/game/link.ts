// The page's view of the game (the boat the extension posted, or why there is none), what a
// calculation of the game gives the router's setup, what stopping to follow gives back, and the
// game's gate counts merged into the race's passed gates.
import type { GameBoat } from '../api/game';
import { OPTION_LETTERS, SAILS, type RouteSetup } from '../state/setup';
import type { Extension, GameFix, GameBoatFields, GameLink, OffReason } from '../state/game';
import { sameRace } from '../races/race';

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const str = (v: unknown): string | null => (typeof v === 'string' ? v : null);

export function boatFields(b: Record<string, unknown>): GameBoatFields | null {
  const lat = num(b.lat);
  const lon = num(b.lon);
  if (lat === null || lon === null) return null;
  const check = b.sailCheck as Record<string, unknown> | null | undefined;
  return {
    calcTime: str(b.calcTime),
    receivedAt: str(b.receivedAt),
    lat,
    lon,
    heading: num(b.heading),
    speed: num(b.speed),
    twa: num(b.twa),
    tws: num(b.tws),
    sail: num(b.sail),
    autosail: b.autosail === true,
    options: Array.isArray(b.options) ? b.options.filter((x): x is string => typeof x === 'string') : null,
    stamina: num(b.stamina),
    race: str(b.race),
    name: str(b.name),
    gateGroupCounters: Array.isArray(b.gateGroupCounters) && b.gateGroupCounters.every((x) => typeof x === 'number') ? (b.gateGroupCounters as number[]) : null,
    sailCheck:
      check && typeof check === 'object'
        ? {
            wrong: check.wrong === true,
            sail: num(check.sail) ?? 0,
            best: num(check.best) ?? 0,
            lossPct: num(check.lossPct) ?? 0,
            twa: num(check.twa) ?? 0,
            tws: num(check.tws) ?? 0,
            since: str(check.since) ?? '',
            gameFlag: check.gameFlag === true,
          }
        : null,
  };
}

const REASONS: readonly OffReason[] = ['none', 'closed', 'left', 'silent', 'quiet'];

// Outside the game mode there is no boat ("none"); a boat of another race than the picked one
// reads as "elsewhere".
export function gameLink(answer: GameBoat | null, mode: string | null, pickedRace: string | null): GameLink {
  const extension = (answer?.extension as Extension | undefined) ?? null;
  if (mode !== 'vr' || !answer) return { boat: null, off: 'none', since: null, extension: mode === 'vr' ? extension : null };
  if (!answer.on || !answer.boat) {
    const why = REASONS.includes(answer.why as OffReason) ? (answer.why as OffReason) : 'none';
    return { boat: null, off: why, since: answer.since ?? null, extension };
  }
  const boat = boatFields(answer.boat);
  if (!boat) return { boat: null, off: 'none', since: null, extension };
  if (boat.race !== null && pickedRace !== null && !sameRace(boat.race, pickedRace)) return { boat: null, off: 'elsewhere', since: null, extension };
  return { boat, off: null, since: null, extension };
}

// ---- a calculation into the setup -------------------------------------------------------------

export const GAME_OPTIONS: Readonly<Record<string, string>> = Object.freeze({
  light: 'l',
  heavy: 'h',
  reach: 'r',
  foil: 'f',
  hull: 'p',
  winch: 'w',
  magicFurler: 'm',
  vrtexJacket: 'j',
  comfortLoungePug: 'c',
  autosail: 'a',
});

export interface Calculation {
  change: Partial<RouteSetup>;
  sailFromGame: boolean;
  unknown: string[]; // option names the page does not know
  fix: GameFix;
}

// Fields the boat leaves out stay as they are in the setup (they are not in the change).
export function applyCalculation(boat: GameBoatFields, ownAutosail: boolean): Calculation {
  const change: Partial<RouteSetup> = {};
  let sailFromGame = false;
  const sail = boat.sail !== null ? SAILS.find((s) => s.number === boat.sail) : undefined;
  if (sail) {
    change.sail = sail.key;
    sailFromGame = true;
  }
  if (boat.twa !== null) {
    change.tack = boat.twa < 0 ? 'port' : 'starboard';
    sailFromGame = true;
  }
  const unknown: string[] = [];
  if (boat.options) {
    const letters = new Set<string>();
    for (const name of boat.options) {
      const l = Object.hasOwn(GAME_OPTIONS, name) ? GAME_OPTIONS[name] : undefined;
      if (l) letters.add(l);
      else unknown.push(name);
    }
    if (boat.autosail || ownAutosail) letters.add('a');
    change.opt = [...OPTION_LETTERS].filter((l) => letters.has(l)).join('');
  }
  if (boat.stamina !== null) change.stamina = Math.min(100, Math.max(0, Math.round(boat.stamina)));
  change.from = { lat: boat.lat, lon: boat.lon };
  change.dep = null;
  const at = boat.calcTime ? Date.parse(boat.calcTime) : NaN;
  return { change, sailFromGame, unknown, fix: { lat: boat.lat, lon: boat.lon, at: Number.isFinite(at) ? at : Date.now(), heading: boat.heading, speed: boat.speed } };
}

// The change when the page stops following: the game's sail and tack go back to "auto"; the start
// and the departure are cleared while they are still the fix's.
export function stopFollowing(setup: Pick<RouteSetup, 'from' | 'dep'>, fix: GameFix | null, sailFromGame: boolean): Partial<RouteSetup> {
  const change: Partial<RouteSetup> = {};
  if (sailFromGame) {
    change.sail = 'auto';
    change.tack = 'auto';
  }
  if (fix && setup.from && setup.from.lat === fix.lat && setup.from.lon === fix.lon) change.from = null;
  if (fix && setup.dep !== null && setup.dep === fix.at) change.dep = null;
  return change;
}

// ---- gate counts ------------------------------------------------------------------------------

// The passed groups after new counts: a group follows the game only where its count moved from
// the stored one, so a user's own click survives until the game's count for that gate changes.
export function mergeCounts(counts: readonly number[], stored: readonly number[] | null, passed: ReadonlySet<number>): Set<number> {
  const out = new Set(passed);
  counts.forEach((c, i) => {
    if (stored && stored[i] === c) return;
    if (c > 0) out.add(i + 1);
    else out.delete(i + 1);
  });
  return out;
}
