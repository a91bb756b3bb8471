// Routes that start elsewhere than the router's start: from a point of the map (the open route's
// point, a best way's, an isochrone's) and from a boat of the fleet. The map's menu calls these.
import { page, setSetup } from '../../state/page';
import { sailByNumber, type Position, type RouteSetup, type Tack } from '../../state/setup';
import { modelLabel } from '../../state/runs';
import type { RouteAnswer } from '../search/answer';
import { t } from '../../state/messages';
import { answers, following, route, type RoutePlan } from '../search/controller';
import { insertVia, passedAt } from '../panel/placement';
import type { RouteRecord } from '../../state/routing';
import { pointTimes, stateAt } from '../search/display';
import { fixNow } from '../search/request';

// The setup of a route from `point` at `time` (null: the router's departure, else now). On a point
// of the open route, sailed with the same boat and options, the boat leaves with the route's sail,
// tack and stamina there.
export function fromHereSetup(setup: RouteSetup, point: Position, time: number | null, open: RouteAnswer | null): RouteSetup {
  const dep = time ?? setup.dep;
  const out: RouteSetup = { ...setup, from: { lat: point.lat, lon: point.lon }, dep };
  if (open && time !== null && open.boat === setup.boat && open.options === setup.opt) {
    const s = stateAt(open.points, pointTimes(open), time);
    if (s) Object.assign(out, { sail: sailByNumber(s.sail).key, tack: s.tack, stamina: Math.round(s.stamina) });
  }
  return out;
}

// "route from here". Unless the router follows the game, its start and departure move there too.
export function routeFromHere(point: Position, time: number | null = null): Promise<void> {
  const s = page.getState();
  const open = s.routing.open ? (answers.get(s.routing.open) ?? null) : null;
  const setup = fromHereSetup(s.setup, point, time, open);
  if (following.fix() === null) setSetup({ from: setup.from, dep: setup.dep });
  return route({ setup, made: { fromHere: true } });
}

// A boat of the fleet as the game gives it (GET /api/game/fleet).
export interface FleetBoat extends Position {
  userId: string;
  name: string;
  heading?: number | null;
  speed?: number | null;
  calcTime?: number | string | null; // ms, or a date-time text
  sail?: number | null;
  twa?: number | null;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// The boat's start carried on to `now` when its calculation is up to half an hour old, its sail
// and the tack of its TWA, leaving now.
export function fleetSetup(setup: RouteSetup, boat: FleetBoat, now: number): RouteSetup {
  const at = typeof boat.calcTime === 'string' ? Date.parse(boat.calcTime) : (num(boat.calcTime) ?? NaN);
  const from = Number.isFinite(at) ? fixNow({ lat: boat.lat, lon: boat.lon, at, heading: num(boat.heading), speed: num(boat.speed) }, now) : { lat: boat.lat, lon: boat.lon };
  const sail = num(boat.sail);
  const twa = num(boat.twa);
  const tack: Tack = twa === null ? 'auto' : twa < 0 ? 'port' : 'starboard';
  return { ...setup, from, dep: null, sail: sail === null ? 'auto' : sailByNumber(sail).key, tack };
}

// The map's menu on a fleet boat: the router's own setup stays as it is.
export function routeFromFleetBoat(boat: FleetBoat): Promise<void> {
  const s = page.getState();
  return route({
    setup: fleetSetup(s.setup, boat, Date.now()),
    name: `${boat.name} · ${modelLabel(s.runs, s.view.model)}`,
    made: { fleetBoat: { userId: boat.userId, name: boat.name } },
  });
}

// "sail this route" from a point of a best way or an alternative at `time`: the open route's setup
// again from its start on its run, the point as the destination after the vias passed by then
// ("to"), or as a waypoint there ("via").
export function sailThisPlan(record: RouteRecord, answer: RouteAnswer, point: Position, time: number, mode: 'to' | 'via'): RoutePlan {
  const { departure: _d, model: _m, fromHere: _h, fleetBoat: _f, ...rest } = record.setup;
  const start = Date.parse(record.start);
  const passed = passedAt(answer.via ?? [], time);
  const at = { lat: point.lat, lon: point.lon };
  let setup: RouteSetup = { ...rest, dep: start };
  setup = mode === 'to' ? { ...setup, dest: at, destAfter: passed } : { ...setup, ...insertVia(setup, at, passed) };
  const end = typeof answer.run?.end === 'string' ? Date.parse(answer.run.end) : NaN;
  if (setup.days === 'max' && Number.isFinite(end)) setup.days = (end - start) / 86_400_000;
  const label = t(`route.sail.${mode}`, { hours: Math.round((time - start) / 3_600_000) });
  return { setup, name: record.name ? `${record.name} · ${label}` : label, cycle: record.cycle ?? undefined, model: record.model };
}

export function sailThisRoute(point: Position, time: number, mode: 'to' | 'via'): Promise<void> {
  const s = page.getState();
  const record = s.routing.routes.find((r) => r.id === s.routing.open);
  const answer = record && answers.get(record.id);
  return record && answer ? route(sailThisPlan(record, answer, point, time, mode)) : Promise.resolve();
}
