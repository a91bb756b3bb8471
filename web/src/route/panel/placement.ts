// Where a new waypoint goes in the via list, and a race's gates as marks of the via list.
import type { Position, RouteSetup, Via } from '../../state/setup';
import type { AnswerVia } from '../search/answer';

// Equirectangular nautical miles with the longitudes' scale taken at `lat`: over a leg of a route
// this is close enough to compare where a point adds the least, and cheap.
function flatNm(a: Position, b: Position, cosLat: number): number {
  const dLon = ((((b.lon - a.lon + 180) % 360) + 360) % 360) - 180;
  return 60 * Math.hypot(b.lat - a.lat, dLon * cosLat);
}

// The open route, as far as placing a waypoint on it needs: its points' times and positions and the
// vias of its answer.
export interface PlacedRoute {
  via: readonly AnswerVia[];
  points: readonly (Position & { t: string })[];
  sameVia: boolean; // the route was computed with the setup's via list
}

// The vias the route had passed at `time` (ms): marked passed, or reached by then.
export function passedAt(via: readonly AnswerVia[], time: number): number {
  let n = 0;
  for (const v of via) if (v.passed || (v.t !== null && Date.parse(v.t) <= time)) n++;
  return n;
}

const sameVia = (a: readonly Via[], b: readonly Via[]) => a.length === b.length && a.every((v, i) => v.lat === b[i].lat && v.lon === b[i].lon && v.gate === b[i].gate);

// True when the route was computed with this via list (the record's setup against the current one).
export const viaUnchanged = sameVia;

// The index in `setup.via` where `point` goes: on the open route, the vias passed at `time` (or at
// the route point nearest the new one); else on the leg of start, waypoints (passed gates left out)
// and destination where it adds the least distance, the earliest leg on a tie; at the end without
// a start or a destination.
export function placeWaypoint(setup: Pick<RouteSetup, 'from' | 'dest' | 'via'>, point: Position, route: PlacedRoute | null, time: number | null): number {
  if (route?.sameVia && route.points.length) {
    if (time !== null) return passedAt(route.via, time);
    const cos = Math.cos((point.lat * Math.PI) / 180);
    let best = 0;
    let bestD = Infinity;
    route.points.forEach((p, i) => {
      const d = flatNm(p, point, cos);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    });
    return passedAt(route.via, Date.parse(route.points[best].t));
  }
  if (!setup.from || !setup.dest) return setup.via.length;
  // Nodes of the legs with the via index each stands for (-1 the start).
  const nodes: { p: Position; index: number }[] = [{ p: setup.from, index: -1 }];
  setup.via.forEach((v, i) => {
    if (!(v.gate !== undefined && v.passed)) nodes.push({ p: v, index: i });
  });
  nodes.push({ p: setup.dest, index: setup.via.length });
  let index = setup.via.length;
  let least = Infinity;
  for (let i = 0; i + 1 < nodes.length; i++) {
    const a = nodes[i].p;
    const b = nodes[i + 1].p;
    const cos = Math.cos((((a.lat + b.lat) / 2) * Math.PI) / 180);
    const added = flatNm(a, point, cos) + flatNm(point, b, cos) - flatNm(a, b, cos);
    if (added < least) {
      least = added;
      index = nodes[i].index + 1;
    }
  }
  return index;
}

// The via list and destAfter with `point` inserted at `index`.
export function insertVia(setup: Pick<RouteSetup, 'via' | 'destAfter'>, point: Via, index: number): Pick<RouteSetup, 'via' | 'destAfter'> {
  const i = Math.max(0, Math.min(setup.via.length, index));
  const via = [...setup.via.slice(0, i), point, ...setup.via.slice(i)];
  return { via, destAfter: setup.destAfter !== null && i <= setup.destAfter ? setup.destAfter + 1 : setup.destAfter };
}

// The via list and destAfter without the via at `index`.
export function removeVia(setup: Pick<RouteSetup, 'via' | 'destAfter'>, index: number): Pick<RouteSetup, 'via' | 'destAfter'> {
  if (index < 0 || index >= setup.via.length) return { via: setup.via, destAfter: setup.destAfter };
  const via = setup.via.filter((_, i) => i !== index);
  return { via, destAfter: setup.destAfter !== null && index < setup.destAfter ? setup.destAfter - 1 : setup.destAfter };
}

// ---- Race marks ------------------------------------------------------------------------------

export interface RaceGate {
  group: number;
  name?: string | null;
  enforced?: boolean;
  side?: string;
  from: Position;
  to?: Position;
}

// A race as far as the router reads it (GET /api/races).
export interface RaceCourse {
  id: string;
  state?: string; // "upcoming", "running", "finished"
  start?: (Position & { time?: string | null }) | null;
  finish?: Position | null;
  waypoints?: (Position & { name?: string })[];
  gates?: RaceGate[];
}

export interface RaceMark extends Position {
  gate: number;
  name: string;
  side: string;
}

// One mark per group of enforced gates, by group: the group's first enforced gate, named by the
// first name among its enforced gates, then its other gates, else "gate {group}".
export function raceMarks(gates: readonly RaceGate[] | undefined): RaceMark[] {
  const groups = new Map<number, RaceGate[]>();
  for (const g of gates ?? []) {
    const list = groups.get(g.group);
    if (list) list.push(g);
    else groups.set(g.group, [g]);
  }
  const marks: RaceMark[] = [];
  for (const [group, list] of groups) {
    const enforced = list.filter((g) => g.enforced);
    if (!enforced.length) continue;
    const named = [...enforced, ...list.filter((g) => !g.enforced)].find((g) => g.name);
    marks.push({ lat: enforced[0].from.lat, lon: enforced[0].from.lon, gate: group, name: named?.name ?? `gate ${group}`, side: enforced[0].side ?? 'any' });
  }
  return marks.sort((a, b) => a.gate - b.gate);
}

// The via list with each mark whose group it lacks: before the first gate of a higher group, else
// after the last gate of a lower group, else first.
export function withRaceMarks(via: readonly Via[], marks: readonly RaceMark[]): Via[] {
  const out = [...via];
  for (const m of marks) {
    if (out.some((v) => v.gate === m.gate)) continue;
    const mark: Via = { lat: m.lat, lon: m.lon, gate: m.gate };
    const higher = out.findIndex((v) => v.gate !== undefined && v.gate > m.gate);
    if (higher >= 0) {
      out.splice(higher, 0, mark);
      continue;
    }
    let lower = -1;
    out.forEach((v, i) => {
      if (v.gate !== undefined && v.gate < m.gate) lower = i;
    });
    out.splice(lower + 1, 0, mark);
  }
  return out;
}

// The setup's change when a race is picked (null: none). The gates keep their passed marks; an
// upcoming race also sets the start and the departure to its own.
export function pickRace(setup: Pick<RouteSetup, 'via'>, race: RaceCourse | null): Partial<RouteSetup> {
  if (!race) return { race: null, via: setup.via.filter((v) => v.gate === undefined) };
  const marks = raceMarks(race.gates);
  const passed = new Set(setup.via.filter((v) => v.gate !== undefined && v.passed).map((v) => v.gate));
  const via: Via[] = marks.length
    ? marks.map((m) => ({ lat: m.lat, lon: m.lon, gate: m.gate, ...(passed.has(m.gate) ? { passed: true } : {}) }))
    : (race.waypoints ?? []).map((w) => ({ lat: w.lat, lon: w.lon }));
  const change: Partial<RouteSetup> = { race: race.id, via, destAfter: null };
  if (race.finish) change.dest = { lat: race.finish.lat, lon: race.finish.lon };
  if (race.state === 'upcoming' && race.start) {
    change.from = { lat: race.start.lat, lon: race.start.lon };
    const t = race.start.time ? Date.parse(race.start.time) : NaN;
    if (Number.isFinite(t)) change.dep = t;
  }
  return change;
}
