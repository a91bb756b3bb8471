// Picking a race: the stored choice, the route setup it gives, the map's ease to the course, and
// the rules for the dialog opening by itself and for the first list applied without a pick.
import type { RacesAnswer } from '../api/boats';
import type { RouteSetup, Via } from '../state/setup';
import { fitBox, fitMargins, fitZoom, type Rect } from './mapdata';
import { pickRace } from '../route/panel/placement';
import { findRace, readPassed, type Race } from './race';

// The setup's change for a picked race (the router's own rule), its gates marked passed as stored
// for that race; none drops the gates from the via list.
export function raceSetup(setup: Pick<RouteSetup, 'via'>, race: Race | null, passed: ReadonlySet<number> = race ? readPassed(race.id) : new Set()): Partial<RouteSetup> {
  const change = pickRace(setup, race);
  if (!race || !change.via) return change;
  return { ...change, via: change.via.map((v): Via => (v.gate === undefined ? v : passed.has(v.gate) ? { lat: v.lat, lon: v.lon, gate: v.gate, passed: true } : { lat: v.lat, lon: v.lon, gate: v.gate })) };
}

export type AutoOpen = 'open' | 'ask-again' | 'no';

// Whether the dialog opens by itself once the races are known (once per page life).
export function autoOpen(answer: RacesAnswer, picked: string | null, noneChosen: boolean, askedAgain: boolean): AutoOpen {
  const races = answer.races as unknown as Race[];
  if (races.length === 0 && !answer.list.saved && !answer.list.error && !askedAgain) return 'ask-again';
  if (picked !== null) return findRace(races, picked) ? 'no' : 'open';
  return noneChosen ? 'no' : 'open';
}

// The first list applies the picked race as a pick would (without moving the map) when the
// destination is unset and the via list holds only gates.
export function appliesSilently(setup: Pick<RouteSetup, 'dest' | 'via' | 'race'>, races: readonly Race[]): Race | null {
  const race = findRace(races, setup.race);
  return race && setup.dest === null && setup.via.every((v) => v.gate !== undefined) ? race : null;
}

export interface FitMap {
  cameraForBounds(b: [[number, number], [number, number]], o: { padding: { left: number; top: number; right: number; bottom: number } }): { zoom?: number; center?: unknown } | undefined;
  easeTo(o: { center: [number, number]; zoom: number; duration: number; padding: { left: number; top: number; right: number; bottom: number } }): unknown;
}

// Eases the map to the race: its box inside the map less the panels' margins, 0.4 below the fit,
// at most zoom 8, over 800 ms.
export function fitRace(map: FitMap, race: Race, size: { w: number; h: number }, panels: { main: Rect | null; toolbar: Rect | null; dock: Rect | null; side: Rect | null }): void {
  const [w, s, e, n] = fitBox(race);
  const padding = fitMargins(size, panels);
  const cam = map.cameraForBounds(
    [
      [w, s],
      [e, n],
    ],
    { padding },
  );
  const zoom = cam?.zoom ?? 3;
  map.easeTo({ center: [(w + e) / 2, (s + n) / 2], zoom: fitZoom(zoom), duration: 800, padding });
}
