// The open route in words and figures, for the route and day tabs (and the map's popover): display
// forms, which points the orders table shows and their notes, the programme's texts, the settings
// line and the picker's entries, the water a route to a destination on land ends in, the day chart's
// speed line, lanes, samples and cross-hair.
import { formatBearing } from '../../state/units';
import { parseSteps, sailByNumber, SAILS, STEP_PRESETS, type Position } from '../../state/setup';
import type { RouteState } from '../../state/registries';
import type { RouteAnswer, RoutePoint } from '../search/answer';
import { t } from '../../state/messages';
import type { RouteRecord, StoredSetup } from '../../state/routing';

const two = (n: number) => String(n).padStart(2, '0');

// "2 d 4 h 05 min", "2 d 4 h", "4 h 05 min", from the duration rounded to whole minutes.
export function spanForm(hours: number): string {
  const minutes = Math.max(0, Math.round(hours * 60));
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  if (d > 0) return m ? `${d} d ${h} h ${two(m)} min` : `${d} d ${h} h`;
  return `${h} h ${two(m)} min`;
}

// "+5:07", from one day on "+1d02:07".
export function elapsedForm(ms: number): string {
  const minutes = Math.max(0, Math.floor(ms / 60_000));
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  return d > 0 ? `+${d}d${two(h)}:${two(m)}` : `+${h}:${two(m)}`;
}

// A penalty added: "+H:MM:SS", or "+M:SS" under an hour.
export function penaltyForm(seconds: number): string {
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `+${h}:${two(m)}:${two(s % 60)}` : `+${m}:${two(s % 60)}`;
}

// Where a route to a destination on land ends: the water the search aimed at instead and how far
// that lies from the destination; null for a destination at sea (the answer has neither key).
export function standInLine(a: Pick<RouteAnswer, 'status' | 'destStandIn' | 'destStandInDistance'>, fmt: { position: (p: Position) => string; dist: (nm: number) => string }): string | null {
  const p = a.destStandIn;
  const nm = a.destStandInDistance;
  if (!p || !Number.isFinite(p.lat) || !Number.isFinite(p.lon) || typeof nm !== 'number' || !Number.isFinite(nm)) return null;
  return t(a.status === 'arrived' ? 'details.standIn' : 'details.standInShort', { position: fmt.position(p), dist: fmt.dist(nm) });
}

const orderOf = (p: RoutePoint) => (p.steer === 'heading' ? `h${p.heading}` : p.steer === 'twa' ? `t${p.twa}` : null);

// The rows of the "orders" table: the first and the last point, via points, and each point whose
// order (steer kind, the locked value, the sail) differs from the point before; a point without a
// steer shows when it has maneuvers.
export function orderRows(points: readonly RoutePoint[], viaPoints: ReadonlySet<number>): number[] {
  const rows: number[] = [];
  for (let i = 0; i < points.length; i++) {
    const p = points[i];
    const q = points[i - 1];
    const keep = i === 0 || i === points.length - 1 || viaPoints.has(i) || (orderOf(p) === null ? (p.maneuvers?.length ?? 0) > 0 : orderOf(p) !== orderOf(q) || p.sail !== q.sail);
    if (keep) rows.push(i);
  }
  return rows;
}

const MANEUVER_WORDS: Record<string, string> = { tack: 'tack', gybe: 'gybe', sailChange: 'sail' };

// The note over a row: its mark, its maneuvers, "arrival" or "end" on the last point, and the
// penalty it adds.
export function noteText(p: RoutePoint, mark: string | null, last: boolean, arrived: boolean): string | null {
  const parts: string[] = [];
  if (mark) parts.push(mark);
  if (p.maneuvers?.length) parts.push(p.maneuvers.map((m) => MANEUVER_WORDS[m] ?? m).join(', '));
  if (last) parts.push(arrived ? 'arrival' : 'end');
  if (!parts.length) return null;
  let s = parts.join(' · ');
  if (p.charged >= 1) s += ` ${penaltyForm(p.charged)}`;
  return s;
}

export interface PenaltyRatio {
  pro?: number;
  std?: number;
}

// The share of its speed a boat keeps while a penalty runs: the boat's own ratios (shares, as
// GET /api/boats sends them; pro with the pro winches), else 0.7 with the winches and 0.5 without.
export function penaltyFactor(options: string, ratio: PenaltyRatio | null | undefined): number {
  const pro = options.includes('w');
  const own = pro ? ratio?.pro : ratio?.std;
  return typeof own === 'number' && Number.isFinite(own) ? own : pro ? 0.7 : 0.5;
}

// The merged spans [point time, point time + penalty + charged] of the points with a penalty.
export function penaltySpans(points: readonly RoutePoint[], times: readonly number[]): [number, number][] {
  const spans: [number, number][] = [];
  points.forEach((p, i) => {
    const s = (p.penalty ?? 0) + (p.charged ?? 0);
    if (s <= 0) return;
    const span: [number, number] = [times[i], times[i] + s * 1000];
    const last = spans[spans.length - 1];
    if (last && span[0] <= last[1]) last[1] = Math.max(last[1], span[1]);
    else spans.push(span);
  });
  return spans;
}

// The speed row's step line over [from, to]: each leg's speed, slowed inside penalty spans.
export function speedSteps(points: readonly RoutePoint[], times: readonly number[], options: string, ratio: PenaltyRatio | null | undefined, from: number, to: number): { from: number; to: number; speed: number; penalty: boolean }[] {
  const factor = penaltyFactor(options, ratio);
  const spans = penaltySpans(points, times);
  const cuts = new Set<number>([from, to]);
  for (const t of times) if (t > from && t < to) cuts.add(t);
  for (const [a, b] of spans) for (const t of [a, b]) if (t > from && t < to) cuts.add(t);
  const at = [...cuts].sort((a, b) => a - b);
  const out: { from: number; to: number; speed: number; penalty: boolean }[] = [];
  let i = 0;
  for (let k = 1; k < at.length; k++) {
    const a = at[k - 1];
    const b = at[k];
    while (i + 1 < times.length - 1 && times[i + 1] <= a) i++;
    if (a < times[0] || a >= times[times.length - 1]) continue;
    const penalty = spans.some(([x, y]) => a >= x && a < y);
    out.push({ from: a, to: b, speed: points[i].speed * (penalty ? factor : 1), penalty });
  }
  return out;
}

export interface ProgrammeAnswer {
  programmed: number;
  hours: number;
  tolerance: number;
  fits: boolean;
  until?: string | null;
}

// The programme's first sentence in its information dialog.
export function programmeText(a: ProgrammeAnswer, untilText: (iso: string) => string): string {
  let s = `${a.programmed} programmed point${a.programmed === 1 ? '' : 's'} over ${a.hours} h, `;
  s += a.tolerance === 0 ? 'one per order: what you enter is the route itself' : `each order within ±${a.tolerance}° of the route's`;
  if (!a.fits && a.until) s += `; the pack holds until ${untilText(a.until)}, the route's own steps after`;
  return s;
}

// The programme's from-time: the displayed time floored to the minute and clamped into the route;
// sent only when more than 60 s after the start.
export function programmeFrom(shown: number, start: number, end: number): { at: number; send: boolean } {
  const at = Math.min(end, Math.max(start, Math.floor(shown / 60_000) * 60_000));
  return { at, send: at - start > 60_000 };
}

export interface ProgramPoint {
  t: string;
  steer: 'twa' | 'heading';
  heading: number;
  twa: number;
  tack: 'port' | 'starboard';
  sail: number;
  maneuvers: string[];
}

export interface ProgramAnswer extends ProgrammeAnswer {
  points: ProgramPoint[];
  autosail: boolean;
  hand: string;
  behind: number | null;
  apart: number | null;
  drift: number | null;
  minutes: number | null;
}

export interface ProgramRow {
  t: number; // whole minutes
  order: string;
  side: 'port' | 'stbd';
  sail: number | null; // none on autosail
  note: string;
}

// The programme's table: each order at its minute, the first one set now (from a later time) or
// at the start.
export function programRows(a: ProgramAnswer, fromGiven: boolean): ProgramRow[] {
  return a.points.map((p, i) => ({
    t: Math.floor(Date.parse(p.t) / 60_000) * 60_000,
    order: p.steer === 'heading' ? `HDG ${Math.round(p.heading)}°` : `TWA ${Math.round(p.twa)}°`,
    side: p.tack === 'port' ? 'port' : 'stbd',
    sail: a.autosail ? null : p.sail,
    note: i === 0 ? (fromGiven ? 'set now' : 'set at the start') : (p.maneuvers ?? []).map((m) => MANEUVER_WORDS[m] ?? m).join(', '),
  }));
}

// The programme's cost: where its replay is against the route's own orders' replay at `hand`, and
// when it arrives. `dist` writes nm in the distance unit (one decimal under 10, else whole).
export function programCost(a: ProgramAnswer, time: (iso: string) => string, dist: (nm: number) => string): string {
  const behind = a.behind ?? 0;
  const where = Math.abs(behind) < 0.05 ? 'level with' : behind > 0 ? `${dist(behind)} behind` : `${dist(-behind)} ahead of`;
  let s = `Sailed at the game's minute, at ${time(a.hand)} it is ${where} the route's full programme (${dist(a.apart ?? 0)} from it), which is itself ${dist(a.drift ?? 0)} from the route there.`;
  if (a.minutes !== null && a.minutes !== undefined) {
    const m = Math.round(a.minutes);
    s += m === 0 ? ' It arrives in the same minute as it.' : m > 0 ? ` It arrives ${m} min after it.` : ` It arrives ${-m} min before it.`;
  }
  return s;
}

// ---- The day chart's rows ----------------------------------------------------------------------

// The wind row's scale: the top speed rounded up to tens, at least 10.
export const windScale = (max: number) => Math.max(10, Math.ceil(max / 10) * 10);

// The maneuver marks' lanes: a mark less than 15 px after the one before on its lane goes to the
// second lane.
export function markLanes(xs: readonly number[]): number[] {
  const lanes: number[] = [];
  let last = -Infinity;
  for (const x of xs) {
    if (x - last < 15) lanes.push(1);
    else {
      lanes.push(0);
      last = x;
    }
  }
  return lanes;
}

// Times over [from, to] at every point and every 10 minutes, for the interpolated lines.
export function sampleTimes(times: readonly number[], from: number, to: number): number[] {
  const out = new Set<number>([from, to]);
  for (let t = Math.ceil(from / 600_000) * 600_000; t < to; t += 600_000) out.add(t);
  for (const t of times) if (t > from && t < to) out.add(t);
  return [...out].sort((a, b) => a - b);
}

// The run text: the model and the run's cycle ("2026-09-29 06Z"), and each later segment whose
// cycle is newer than all before it (", 12Z from 17:00"); `clock` writes a time as HH:MM.
export function runText(model: string, run: { cycle?: string; segments?: { cycle: string; from: string | null }[] } | null, clock: (ms: number) => string): string {
  if (!run?.cycle) return model;
  const c = new Date(run.cycle);
  const hour = (d: Date) => `${two(d.getUTCHours())}Z`;
  let s = `${model} ${c.toISOString().slice(0, 10)} ${hour(c)}`;
  let newest = c.getTime();
  for (const seg of (run.segments ?? []).slice(1)) {
    const sc = Date.parse(seg.cycle);
    if (sc > newest && seg.from) {
      s += `, ${hour(new Date(sc))} from ${clock(Date.parse(seg.from))}`;
      newest = sc;
    }
  }
  return s;
}

export interface NightFacts {
  windows: { from: string; to: string }[];
  orders: number | string | null;
  ordersInside?: number;
  sailChangesInside?: number;
  cost?: { minutes?: number; arrives?: boolean; arrivesByHand?: boolean; toGo?: number };
}

// The sail changes the game will not make itself: the route was made with autosail ("a" among
// its options) and the followed game boat sails without it.
export function byHandWarning(options: string, followed: { autosail: boolean } | null, sailChanges: number): string | null {
  if (!options.includes('a') || !followed || followed.autosail || !(sailChanges > 0)) return null;
  return `⚠ ${sailChanges} ${sailChanges === 1 ? 'sail change' : 'sail changes'} to make by hand: autosail is off in the game`;
}

// The route tab's night line: a moon and the first window's hours, then what keeping to the nights
// cost against the route sailed by hand; its title counts what is left to do inside them.
export function nightLine(night: NightFacts | null | undefined, toGo: number | null, fmt: { clock: (ms: number) => string; dist: (nm: number) => string }): { text: string; title: string } | null {
  const w = night?.windows?.[0];
  if (!night || !w) return null;
  let text = `☾ ${fmt.clock(Date.parse(w.from))}–${fmt.clock(Date.parse(w.to))}`;
  const c = night.cost;
  if (c) {
    if (c.arrives === false && c.arrivesByHand) {
      text += ` · with the night this route does not get there: it ends ${fmt.dist(toGo ?? 0)} short of where it would with you at the helm`;
      if (night.orders !== 'any') text += ' — try a night with more orders';
    } else if (typeof c.minutes === 'number') {
      const m = c.minutes;
      text += m > 1 ? ` · the night costs ${spanForm(m / 60)}` : m < -1 ? ` · the route with the night came out ${spanForm(-m / 60)} faster: the search's own luck, not a gain` : ' · the night costs nothing here';
    } else if (typeof c.toGo === 'number') text += c.toGo > 0.1 ? ` · the night leaves it ${fmt.dist(c.toGo)} further from the finish` : ' · the night costs nothing here';
  }
  return { text, title: `${night.ordersInside ?? 0} orders left programmed in the nights, ${night.sailChangesInside ?? 0} sail changes there` };
}

// ---- The route's settings and the drawn-routes picker ----------------------------------------

const SECTORS = { s: 1500, m: 3000, l: 6000, xl: 12000 } as const;
const minutesForm = (m: number) => (m % 60 === 0 ? `${m / 60} h` : `${m} min`);
const hhmm = (minutes: number) => `${two(Math.floor(minutes / 60) % 24)}:${two(minutes % 60)}`;

// The steps as their preset's label, else spelt tier by tier: "10 min to 6 h, then 1 h".
export function stepsForm(steps: string): string {
  const preset = STEP_PRESETS[steps.trim()];
  if (preset) return preset.label;
  const r = parseSteps(steps);
  if (!r.tiers) return steps;
  return r.tiers.map((x) => (x.until === null ? `then ${minutesForm(x.step)}` : `${minutesForm(x.step)} to ${x.until} h`)).join(', ');
}

// The record's setup in one line, joined by " · ". `wind` is the wind the route sailed, as its
// answer names it: "newest" when it read one run from start to end.
export function settingsLine(setup: Pick<StoredSetup, 'steps' | 'substep' | 'windStep' | 'box' | 'resolution' | 'night' | 'staminaOff' | 'sail' | 'tack' | 'fromHere'>, wind?: unknown): string {
  const parts = [`steps ${stepsForm(setup.steps)}`];
  if (setup.substep !== 60) parts.push(`steps sailed in pieces of ${minutesForm(setup.substep)}`);
  if (setup.windStep === 1) parts.push("GFS's hourly steps");
  parts.push(`search box ${setup.box}°`);
  parts.push(`resolution ${setup.resolution.toUpperCase()} (${SECTORS[setup.resolution]} sectors)`);
  if (wind === 'newest') parts.push('wind: the newest run whole');
  if (setup.night) parts.push(`night ${hhmm(setup.night.from)}–${hhmm(setup.night.to)}, ${setup.night.orders === 'any' ? 'any orders' : setup.night.orders === 1 ? '1 order' : `${setup.night.orders} orders`}`);
  parts.push(setup.staminaOff ? 'stamina off' : 'stamina on');
  const sail = setup.sail === 'auto' ? 'auto' : (SAILS.find((s) => s.key === setup.sail)?.label ?? setup.sail);
  parts.push(`boat config ${sail} / ${setup.tack}`);
  if (setup.fromHere) parts.push('from a point of the map');
  return parts.join(' · ');
}

// An entry of the drawn-routes picker: "★ " when starred, the start, the span, " (not reached)"
// when it did not arrive, and the name.
export function pickerEntry(r: Pick<RouteRecord, 'marked' | 'start' | 'hours' | 'status' | 'name'>, shown: (ms: number) => string): string {
  return `${r.marked ? '★ ' : ''}${shown(Date.parse(r.start))} · ${spanForm(r.hours)}${r.status === 'arrived' ? '' : ' (not reached)'}${r.name ? ` · ${r.name}` : ''}`;
}

// ---- The day chart's cross-hair ----------------------------------------------------------------

// The lines under the cross-hair at a state of the route: the time; a maneuver mark's maneuvers,
// its penalty time and the stamina before and after it; the wind, TWA and side, sail, speed
// (marked in a penalty span), the foils' share and the stamina.
export function dayHover(
  s: Pick<RouteState, 't' | 'twd' | 'tws' | 'twa' | 'tack' | 'sail' | 'speed' | 'foils' | 'stamina'>,
  mark: { at: RoutePoint; next: RoutePoint | null } | null,
  penalty: boolean,
  fmt: { time: (ms: number) => string; speed: (kt: number) => string },
): string[] {
  const lines = [fmt.time(s.t)];
  if (mark) {
    const secs = Math.round(mark.at.charged);
    const words = mark.at.maneuvers.map((m) => MANEUVER_WORDS[m] ?? m).join(', ');
    const stamina = mark.next ? ` · stamina ${Math.round(mark.at.stamina)} → ${Math.round(mark.next.stamina)}` : '';
    lines.push(`${words} · ${Math.floor(secs / 60)} min ${secs % 60} s${stamina}`);
  }
  const twa = Math.round(s.twa);
  lines.push(`wind ${fmt.speed(s.tws)} from ${formatBearing(s.twd)}`);
  lines.push(`TWA ${twa > 0 ? '+' : ''}${twa}° ${s.tack === 'port' ? 'port' : 'stbd'} · ${sailByNumber(s.sail).label}`);
  lines.push(`${fmt.speed(s.speed)}${penalty ? ' (penalty)' : ''}${s.foils >= 0.01 ? ` · foils ${Math.round(s.foils * 100)} %` : ''} · stamina ${Math.round(s.stamina)}`);
  return lines;
}
