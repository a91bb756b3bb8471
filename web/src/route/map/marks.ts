// Marks on the open route beside its line: where a newer run takes over the wind the route sails
// on, and the router's own pins (start, destination, waypoints); and the other drawn routes' boats.
import type { RouteSetup } from '../../state/setup';
import type { RouteAnswer } from '../search/answer';
import { pointTimes, stateAt } from '../search/display';
import { ofRace } from '../kept/list';
import type { RoutingSlice } from '../../state/routing';

const SIX_H = 6 * 3600_000;

export interface WeatherMark {
  t: number;
  lon: number;
  lat: number;
  rotation: number; // the route's heading + 90°: the mark lies across the line
  known: boolean; // a run the route read; else one the game will sail before the route ends
}

// For GFS routes with the game's delay known: the run segments' own switch times, then every 6 h
// after the newest cycle the route read, plus the delay, while the route lasts.
export function newWeatherMarks(answer: Pick<RouteAnswer, 'points' | 'run'>, times: readonly number[], delayHours: number | null): WeatherMark[] {
  const run = answer.run;
  if (!run || (run.model ?? 'gfs') !== 'gfs' || delayHours === null || !times.length) return [];
  const segments = ((run as { segments?: { cycle: string; from: string | null }[] }).segments ?? []).map((s) => ({ cycle: Date.parse(s.cycle), from: s.from === null ? NaN : Date.parse(s.from) }));
  const start = times[0];
  const end = times[times.length - 1];
  const at: { t: number; known: boolean }[] = [];
  let newest = run.cycle ? Date.parse(run.cycle) : NaN;
  for (const [i, s] of segments.entries()) {
    if (i > 0 && Number.isFinite(s.from) && s.from > start && s.from <= end && !at.some((x) => x.t === s.from)) at.push({ t: s.from, known: true });
    if (Number.isFinite(s.cycle) && !(s.cycle <= newest)) newest = s.cycle;
  }
  if (Number.isFinite(newest)) {
    const last = at.length ? at[at.length - 1].t : start;
    for (let c = newest + SIX_H; c + delayHours * 3600_000 <= end; c += SIX_H) {
      const t = c + delayHours * 3600_000;
      if (t > last) at.push({ t, known: false });
    }
  }
  const marks: WeatherMark[] = [];
  for (const { t, known } of at) {
    const s = stateAt(answer.points, times, t);
    if (s) marks.push({ t, lon: s.lon, lat: s.lat, rotation: (s.heading + 90) % 360, known });
  }
  return marks;
}

export interface Pin {
  kind: 'from' | 'dest' | 'via';
  lon: number;
  lat: number;
  label: string; // the waypoint's number among the vias
  stop: boolean; // the destination is the user's own, reached after a waypoint of the race
}

// The router's pins: the start (hidden while it is the followed game boat's own position), the
// destination and the numbered waypoints; the race's gates are the race layer's. A start or a
// destination whose field holds an entry it refused has no pin: the setup still holds the last one
// taken, which is neither what the field shows nor where a route would go.
export function routerPins(setup: Pick<RouteSetup, 'from' | 'dest' | 'via' | 'destAfter'>, followedFix: { lat: number; lon: number } | null, refused: { from: boolean; dest: boolean } = { from: false, dest: false }): Pin[] {
  const pins: Pin[] = [];
  const same = (a: { lat: number; lon: number }, b: { lat: number; lon: number }) => Math.abs(a.lat - b.lat) < 1e-6 && Math.abs(a.lon - b.lon) < 1e-6;
  if (setup.from && !refused.from && !(followedFix && same(setup.from, followedFix))) pins.push({ kind: 'from', lon: setup.from.lon, lat: setup.from.lat, label: '', stop: false });
  // numbered as the route's notes number them ("via {n}"), gates counted
  for (const [i, v] of setup.via.entries()) if (v.gate === undefined) pins.push({ kind: 'via', lon: v.lon, lat: v.lat, label: String(i + 1), stop: false });
  if (setup.dest && !refused.dest) pins.push({ kind: 'dest', lon: setup.dest.lon, lat: setup.dest.lat, label: '', stop: setup.destAfter !== null });
  return pins;
}

export interface OtherBoat {
  id: string;
  lon: number;
  lat: number;
  heading: number;
  colour: string;
}

// The boats of the other drawn routes of the picked race at `t`, each in its route's colour and
// turned to its heading; a route that has not started or has ended by then has none.
export function otherBoats(routing: Pick<RoutingSlice, 'drawn' | 'open' | 'routes'>, race: string | null, answerOf: (id: string) => RouteAnswer | undefined, t: number): OtherBoat[] {
  const boats: OtherBoat[] = [];
  for (const id of routing.drawn) {
    if (id === routing.open) continue;
    const a = answerOf(id);
    const rec = a && routing.routes.find((r) => r.id === id);
    if (!a || !rec || !ofRace(rec, race)) continue;
    const s = stateAt(a.points, pointTimes(a), t);
    if (s) boats.push({ id, lon: s.lon, lat: s.lat, heading: s.heading, colour: rec.color });
  }
  return boats;
}
