// The route request: the setup turned into the body of POST /api/route. Keys go in a fixed order and
// each is left out at its default, since the API refuses keys it does not know and reads a missing
// key as its default.
import type { LoadedRun, RunsAnswer } from '../../api/types';
import type { Zone } from '../../state/time';
import { parseSteps, type Night, type Position, type RouteSetup } from '../../state/setup';
import type { GameFix } from '../../state/game';

const HOUR = 3600_000;
const DAY = 24 * HOUR;
export const EARTH_NM = 3440.065;

const rad = Math.PI / 180;

// The point reached from `p` along the great circle on `heading` (degrees) after `nm` miles.
export function carry(p: Position, heading: number, nm: number): Position {
  const d = nm / EARTH_NM;
  const h = heading * rad;
  const la = p.lat * rad;
  const lo = p.lon * rad;
  const lat = Math.asin(Math.sin(la) * Math.cos(d) + Math.cos(la) * Math.sin(d) * Math.cos(h));
  const lon = lo + Math.atan2(Math.sin(h) * Math.sin(d) * Math.cos(la), Math.cos(d) - Math.sin(la) * Math.sin(lat));
  return { lat: lat / rad, lon: ((((lon / rad + 180) % 360) + 360) % 360) - 180 };
}

// The fix carried on to now when it is up to half an hour old.
export function fixNow(fix: GameFix, now: number): Position {
  const age = (now - fix.at) / HOUR;
  if (!(age > 0 && age <= 0.5) || fix.heading === null || fix.speed === null) return { lat: fix.lat, lon: fix.lon };
  return carry(fix, fix.heading, fix.speed * age);
}

const lastLead = (r: LoadedRun) => (r.leads.length ? Math.max(...r.leads) : 0);
const runEnd = (r: LoadedRun) => Date.parse(r.cycle) + lastLead(r) * HOUR;

// Days of weather from `from` on, in the run the router reads: of the model's loaded runs that reach
// past `from`, the newest with 48 h of leads or more, else the newest. A run that ends before `from`
// is no weather to route on: a long one that has ended would read as none left beside a younger,
// shorter run that has hours of it. 0 when no loaded run reaches past `from`; null when the model's
// runs are not known.
export function availableDays(runs: RunsAnswer | null, model: string, from: number): number | null {
  if (!runs || runs.model !== model) return null;
  const loaded = runs.loaded.filter((r) => r.model === model || r.model === undefined).sort((a, b) => Date.parse(b.cycle) - Date.parse(a.cycle));
  if (!loaded.length) return null;
  const ahead = loaded.filter((r) => runEnd(r) > from);
  const run = ahead.find((r) => lastLead(r) >= 48) ?? ahead[0];
  return run ? (runEnd(run) - from) / DAY : 0;
}

// The time `minutes` into the day `k` days after the day of `t`, in the zone.
function dayTime(t: number, k: number, minutes: number, zone: Zone): number {
  const d = new Date(t);
  return zone === 'utc' ? Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate() + k, 0, minutes) : new Date(d.getFullYear(), d.getMonth(), d.getDate() + k, 0, minutes).getTime();
}

// The night's windows over the route: one a day from the day before the departure to the day after
// its end, kept when it overlaps [departure, departure + days].
export function nightWindows(night: Night, departure: number, days: number, zone: Zone): { from: number; to: number }[] {
  const length = ((((night.to - night.from) % 1440) + 1440) % 1440) * 60_000;
  if (length === 0) return [];
  const out: { from: number; to: number }[] = [];
  const end = departure + days * DAY;
  for (let k = -1; k <= Math.ceil(days) + 1; k++) {
    const from = dayTime(departure, k, night.from, zone);
    const to = from + length;
    if (to > departure && from < end) out.push({ from, to });
  }
  return out;
}

export interface RequestContext {
  now: number;
  zone: Zone;
  model: string;
  runs: RunsAnswer | null;
  following: boolean;
  fix: GameFix | null;
  keepDeparture?: boolean; // a route again from a past start (on the run it was computed on)
}

export interface BuiltRequest {
  body: Record<string, unknown>;
  start: Position;
  departure: number | null; // null: now
  dropDeparture: boolean; // the setup's departure was in the past and is cleared
  days: number;
  // No day to route on (no loaded run reaches past the departure): the request is not to be sent,
  // the API would refuse its days of 0.
  noWeather: boolean;
}

const iso = (t: number) => new Date(t).toISOString();

// Null without a start or a destination. The live id is the sender's.
export function buildRequest(setup: RouteSetup, ctx: RequestContext): BuiltRequest | null {
  let start = setup.from;
  if (ctx.following && ctx.fix) start = fixNow(ctx.fix, ctx.now);
  if (!start || !setup.dest) return null;
  let departure = setup.dep;
  let dropDeparture = false;
  if (departure !== null && departure < ctx.now - 60_000 && !ctx.following && !ctx.keepDeparture) {
    departure = null;
    dropDeparture = true;
  }
  const t0 = departure ?? ctx.now;
  const available = availableDays(ctx.runs, ctx.model, t0);
  const days = setup.days === 'max' ? (available ?? 5) : available === null ? setup.days : Math.min(setup.days, available);

  const body: Record<string, unknown> = { boat: setup.boat, options: setup.opt };
  if (setup.sail !== 'auto') body.sail = setup.sail;
  if (setup.tack !== 'auto') body.tack = setup.tack;
  if (setup.stamina !== 100) body.stamina = setup.stamina;
  body.from = { lat: start.lat, lon: start.lon };
  body.to = { lat: setup.dest.lat, lon: setup.dest.lon };
  if (days !== 5) body.days = days;

  const settings: Record<string, unknown> = {};
  if (setup.steps !== 'progressive') {
    const r = parseSteps(setup.steps);
    if (r.tiers) settings.steps = r.tiers.map((t) => [t.until, t.step]);
  }
  if (setup.substep !== 60) settings.substep = setup.substep;
  if (setup.windStep !== 3) settings.windStep = setup.windStep;
  if (setup.box !== 20) settings.boxMargin = setup.box;
  if (setup.resolution !== 'l') settings.maxSectors = { s: 1500, m: 3000, l: 6000, xl: 12000 }[setup.resolution];
  if (Object.keys(settings).length) body.settings = settings;

  if (setup.night) {
    const night: Record<string, unknown> = { windows: nightWindows(setup.night, t0, days, ctx.zone).map((w) => ({ from: iso(w.from), to: iso(w.to) })) };
    if (setup.night.orders !== 'any') night.orders = setup.night.orders;
    body.night = night;
  }
  if (setup.staminaOff) body.noStamina = true;
  if (setup.via.length) {
    body.via = setup.via.map((v) => (v.gate !== undefined ? { lat: v.lat, lon: v.lon, gate: v.gate, ...(v.passed ? { passed: true } : {}) } : { lat: v.lat, lon: v.lon }));
  }
  if (setup.destAfter !== null) body.destAfter = setup.destAfter;
  if (setup.race !== null) body.race = setup.race;
  if (departure !== null) body.time = iso(departure);
  if (ctx.model !== 'gfs') body.model = ctx.model;
  return { body, start, departure, dropDeparture, days, noWeather: days === 0 };
}
