// The setup's via list and destination as the map, the menu, the races and the aims change them.
import { CLICK, ESCAPE, escapeChain, mapClicks, type MapClick } from '../../state/registries';
import { landSoon, loadLand } from '../../map/land-check';
import { page, setSetup } from '../../state/page';
import type { Position } from '../../state/setup';
import { answers } from '../search/controller';
import { whileChecking } from '../search/refused';
import { insertVia, pickRace, placeWaypoint, raceMarks, removeVia, viaUnchanged, withRaceMarks, type PlacedRoute, type RaceCourse } from './placement';

// The open route as placing a waypoint reads it (null: none open, or its answer not read yet).
export function openPlaced(): PlacedRoute | null {
  const s = page.getState();
  const rec = s.routing.open ? s.routing.routes.find((r) => r.id === s.routing.open) : undefined;
  const answer = rec ? answers.get(rec.id) : undefined;
  return rec && answer ? { via: answer.via ?? [], points: answer.points, sameVia: viaUnchanged(rec.setup.via, s.setup.via) } : null;
}

// A waypoint where it adds the least to the route, or where the open route passes at `time`.
export function addWaypoint(point: Position, time: number | null = null): void {
  const s = page.getState();
  const at = { lat: point.lat, lon: point.lon };
  setSetup(insertVia(s.setup, at, placeWaypoint(s.setup, at, openPlaced(), time)));
}

// The destination, unless it is on land: that is refused, by the land itself at any zoom
// (map/land-check.ts), and the setup is left as it was. Answers whether it was taken, or a promise
// of that while the land's index loads, a check a route asked for meanwhile waits on. `then` runs
// once it is taken.
export function setDest(p: Position, then?: () => void): boolean | Promise<boolean> {
  const put = (land: boolean) => {
    if (land) return false;
    setSetup({ dest: p });
    then?.();
    return true;
  };
  const land = landSoon(p.lon, p.lat);
  if (typeof land === 'boolean') return put(land);
  const taken = land.then(put);
  whileChecking(taken);
  return taken;
}

export function dropVia(index: number): void {
  setSetup(removeVia(page.getState().setup, index));
}

// The races panel calls these: picking a race (null: none), and a race whose gates came in later.
export function applyRace(race: RaceCourse | null): void {
  setSetup(pickRace(page.getState().setup, race));
}

export function addRaceMarks(race: RaceCourse): void {
  const s = page.getState().setup;
  setSetup({ via: withRaceMarks(s.via, raceMarks(race.gates)) });
}

// ---- Aiming: the next map click sets the start, the destination or a waypoint ----------------

export type Aim = 'from' | 'dest' | 'via';
let aiming: { kind: Aim; off: () => void } | null = null;
const listeners = new Set<(a: Aim | null) => void>();

export const currentAim = () => aiming?.kind ?? null;
export function onAim(f: (a: Aim | null) => void): () => void {
  listeners.add(f);
  return () => listeners.delete(f);
}

export function stopAim(): void {
  aiming?.off();
  aiming = null;
  listeners.forEach((f) => f(null));
}

function take(kind: Aim, c: MapClick): boolean {
  const p = { lat: c.lat, lon: c.lon };
  if (kind !== 'dest') {
    if (kind === 'via') addWaypoint(p);
    else setSetup({ from: p });
    stopAim();
    return true;
  }
  // A destination on land does nothing and the aim stays. A click whose answer had to wait is taken
  // when it comes; the aim it ended is ended then, unless another was armed meanwhile.
  const armed = aiming;
  setDest(p, () => {
    if (aiming === armed) stopAim();
  });
  return true;
}

export function startAim(kind: Aim): void {
  stopAim();
  if (kind === 'dest') void loadLand();
  // The aim takes the next click before a route, a boat or the buoy under it can.
  const offClick = mapClicks.add(CLICK.aim, (c) => take(kind, c));
  const offEscape = escapeChain.add(ESCAPE.aim, () => {
    stopAim();
    return true;
  });
  aiming = {
    kind,
    off: () => {
      offClick();
      offEscape();
    },
  };
  listeners.forEach((f) => f(kind));
}
