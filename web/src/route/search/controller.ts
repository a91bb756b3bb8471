// route() and stop(): the request built from the setup, sent with a live id, followed by the live
// poller, and its answer kept as a record (memory first, then the browser's database).
import { postRoute, stopRoute } from '../../api/routing';
import { isAborted, requestCycle } from '../../api/http';
import { page, setNote, setSetup, type PageState } from '../../state/page';
import { currentKey, setupKey } from './stale';
import { t } from '../../state/messages';
import { formatDistance } from '../../state/units';
import { formatEditable } from '../../state/time';
import type { RouteAnswer } from './answer';
import { draw } from '../map/draw';
import { ofRace } from '../kept/list';
import { alongTheRoute, pointTimes, stateAt, thinIsochrones, type ThinFront } from './display';
import { LiveRouting, liveStatus } from './live';
import { type LiveState, type RouteRecord, type StoredSetup } from '../../state/routing';
import { loadAnswer, loadRoutes, newId, pickColour, recordOf, saveRoute } from '../kept/records';
import type { RouteSetup } from '../../state/setup';
import { buildRequest } from './request';
import { checksSettled, holdRoute } from './refused';
import { failureText } from './failures';
import { type GameFix } from '../../state/game';
import type { RoutingSlice } from '../../state/routing';
import { readJson, readRaw, writeJson, writeRaw } from '../../state/storage';
import type { OpenRoute } from '../../state/registries';

// The game's boat, when the router follows it (the game link sets this).
export const following: { fix: () => GameFix | null } = { fix: () => null };

// Answers in memory, by route id.
export const answers = new Map<string, RouteAnswer>();

// The open route's times and its boat at a time, for the parts that follow it (openRoute).
export function openRouteOf(s: Pick<PageState, 'routing'>): OpenRoute | null {
  const a = s.routing.open ? answers.get(s.routing.open) : undefined;
  if (!a) return null;
  const times = pointTimes(a);
  return { points: a.points.length, start: times[0] ?? NaN, end: times[times.length - 1] ?? NaN, at: (time) => stateAt(a.points, times, time) };
}

let inFlight: { ctl: AbortController; live: string; poller: LiveRouting } | null = null;

const setRouting = (change: Partial<RoutingSlice> | ((r: RoutingSlice) => Partial<RoutingSlice>)) =>
  page.update((s) => ({ routing: { ...s.routing, ...(typeof change === 'function' ? change(s.routing) : change) } }));

export const computing = () => page.getState().routing.live !== null;

export function statusLine(live: LiveState): string {
  const unit = page.getState().view.units.distance;
  return liveStatus(live, (nm) => formatDistance(nm, unit));
}

// A route other than the router's own (from a point, from a fleet boat): its setup is sent as it
// is, and the record keeps its name and what it was made from.
export interface RoutePlan {
  setup: RouteSetup;
  name?: string;
  made?: Pick<StoredSetup, 'fromHere' | 'fleetBoat'>;
  cycle?: string; // on this run, from the setup's departure however long ago
  model?: string; // else the map's
}

// A start as the API writes it in its refusals: "2026-09-29 12:00 UTC".
const startText = (ms: number) => `${formatEditable(ms, 'utc')} UTC`;

// A route that failed: said beside the button and on the note line.
function failed(message: string): void {
  setRouting({ error: message });
  setNote('route', `route: ${message}`);
}

export async function route(plan?: RoutePlan): Promise<void> {
  const s = page.getState();
  const fix = plan ? null : following.fix();
  const ctx = { now: Date.now(), zone: s.view.units.time, model: plan?.model ?? s.view.model, runs: s.runs, following: fix !== null, fix, keepDeparture: plan?.cycle !== undefined };
  const built = buildRequest(plan?.setup ?? s.setup, ctx);
  if (!built) return;
  // No weather after the departure: said here, as the API would say it, rather than sent.
  if (built.noWeather) {
    failed(t('route.noRun', { start: startText(built.departure ?? ctx.now) }));
    return;
  }
  inFlight?.ctl.abort();
  inFlight?.poller.stop();
  if (built.dropDeparture && !plan) setSetup({ dep: null });
  const color = pickColour(s.routing.routes);
  const live = newId();
  const ctl = new AbortController();
  const poller = new LiveRouting(live, color, (l) => {
    if (inFlight?.live === live) setRouting((r) => ({ live: { ...l, stopping: r.live?.stopping ?? false } }));
  });
  inFlight = { ctl, live, poller };
  const setup = { ...(plan?.setup ?? s.setup), dep: built.departure, from: built.start };
  setRouting({ live: poller.current, error: null });
  setNote('route', null);
  try {
    // The search's session ends as it answers: a poll after that would only be told so (404).
    const answer = await postRoute<RouteAnswer>({ ...built.body, live, ...(plan?.cycle ? { cycle: requestCycle(plan.cycle) } : {}) }, ctl.signal, () => poller.stop());
    if (inFlight?.live !== live) return;
    const record = recordOf(answer, setup, ctx.model, color, Date.now(), plan?.name, plan?.made);
    if (!record) return;
    answer.id ??= record.id;
    answers.set(record.id, answer);
    setRouting((r) => ({ routes: [record, ...r.routes], open: record.id, drawn: r.drawn.includes(record.id) ? r.drawn : [...r.drawn, record.id] }));
    try {
      await saveRoute(record, answer);
    } catch (e) {
      setRouting({ error: t('route.notKept', { message: (e as Error).message }) });
    }
  } catch (e) {
    if (!isAborted(e) && inFlight?.live === live) failed(failureText((e as Error).message, page.getState().view.units));
  } finally {
    poller.stop();
    if (inFlight?.live === live) {
      inFlight = null;
      setRouting({ live: null });
    }
  }
}

// Asks the API to stop; the route request then answers the route so far. A stop that fails gives
// the request up.
export async function stop(): Promise<void> {
  const f = inFlight;
  if (!f) return;
  setRouting((r) => ({ live: r.live ? { ...r.live, stopping: true } : null }));
  if (!(await stopRoute(f.live)) && inFlight === f) {
    f.ctl.abort();
    f.poller.stop();
    inFlight = null;
    setRouting({ live: null });
  }
}

// The router's button and the key r: a search running is stopped; none is started while a field
// holds an entry it refused (the setup is not what that field shows), and one asked for while an
// entry is being checked goes once the check has decided.
export function routeOrStop(): void {
  if (computing()) return void stop();
  const settled = checksSettled();
  if (settled) return void settled.then(routeOrStop);
  if (!holdRoute()) void route();
}

// ---- The kept routes -------------------------------------------------------------------------

const idList = (v: unknown) => (Array.isArray(v) && v.every((x) => typeof x === 'string') ? (v as string[]) : null);

export async function loadKept(): Promise<void> {
  let kept: RouteRecord[];
  try {
    kept = await loadRoutes();
  } catch (e) {
    setRouting({ error: t('route.notKeeping', { message: (e as Error).message }) });
    return;
  }
  const ids = new Set(kept.map((r) => r.id));
  setRouting((r) => {
    const mine = new Set(r.routes.map((x) => x.id));
    const routes = [...r.routes, ...kept.filter((x) => !mine.has(x.id)).sort((a, b) => b.created - a.created)];
    const all = new Set(routes.map((x) => x.id));
    const drawn = [...new Set([...r.drawn, ...readJson('zel.routes.drawn', idList, [])])].filter((id) => all.has(id));
    const stored = readRaw('zel.routes.open');
    const open = r.open ?? (stored && ids.has(stored) ? stored : null);
    return { routes, drawn, open };
  });
  for (const id of [...page.getState().routing.drawn]) {
    if (answers.has(id)) continue;
    const a = await loadAnswer(id).catch(() => undefined);
    if (a) answerRead(id, a);
    else setRouting((r) => ({ drawn: r.drawn.filter((x) => x !== id), open: r.open === id ? null : r.open }));
  }
  redraw();
}

// The answers live outside the store: the panels that show one re-render when `drawn` changes, so
// an answer read after its route was drawn (a reload) renews the list.
function answerRead(id: string, a: RouteAnswer): void {
  answers.set(id, a);
  setRouting((r) => ({ drawn: [...r.drawn] }));
}

export function setDrawn(id: string, on: boolean): void {
  setRouting((r) => ({ drawn: on ? [...r.drawn.filter((x) => x !== id), id] : r.drawn.filter((x) => x !== id), open: !on && r.open === id ? null : r.open }));
  if (on && !answers.has(id)) {
    void loadAnswer(id).then((a) => {
      if (a) answerRead(id, a);
      else setRouting((r) => ({ drawn: r.drawn.filter((x) => x !== id) }));
      redraw();
    });
  }
}

export function openRoute(id: string | null): void {
  if (id) setDrawn(id, true);
  setRouting({ open: id });
}

const thinned = new WeakMap<RouteAnswer, { all: ThinFront[]; along: ThinFront[] | null }>();

// The open route's fronts, thinned once per answer.
function shownFronts(a: RouteAnswer, along: boolean): ThinFront[] {
  let k = thinned.get(a);
  if (!k) {
    const p = a.points[0];
    k = { all: p ? thinIsochrones(a.isochrones ?? [], p) : [], along: null };
    thinned.set(a, k);
  }
  if (!along) return k.all;
  k.along ??= alongTheRoute(k.all, a, pointTimes(a));
  return k.along;
}

// Draws the drawn routes and the live search (isochrones of the search while it runs, else the
// open route's).
export function redraw(): void {
  const s = page.getState();
  const r = s.routing;
  const routes = r.drawn.flatMap((id) => {
    const answer = answers.get(id);
    const rec = r.routes.find((x) => x.id === id);
    // the open route, and the other drawn routes of the picked race
    return answer && rec && (id === r.open || ofRace(rec, s.setup.race)) ? [{ answer, color: rec.color, stale: id === r.open && openStale(s) }] : [];
  });
  const open = r.open ? answers.get(r.open) : undefined;
  const isochrones = r.live ? r.live.isochrones : s.router.iso !== 'off' && open ? shownFronts(open, s.router.iso === 'route') : [];
  void draw({ routes, isochrones, localMajor: !r.live, path: r.live?.path ?? null, pathColour: r.live?.color ?? '#fff' });
}

// The open route no longer answers the setup: its markers are drawn faded.
function openStale(s: PageState): boolean {
  const rec = s.routing.open ? s.routing.routes.find((x) => x.id === s.routing.open) : undefined;
  return rec !== undefined && setupKey(rec.setup) !== currentKey(s.setup, s.view.model);
}

// Keeps the map and local storage in step with the slice.
export function startRouting(): () => void {
  let prev = page.getState();
  let stale = false;
  void loadKept();
  return page.subscribe(() => {
    const s = page.getState();
    const nowStale = s.setup !== prev.setup || s.view.model !== prev.view.model ? openStale(s) : stale;
    if (s.routing !== prev.routing || s.router.iso !== prev.router.iso || nowStale !== stale || s.setup.race !== prev.setup.race) {
      stale = nowStale;
      if (s.routing.drawn !== prev.routing.drawn) writeJson('zel.routes.drawn', s.routing.drawn);
      if (s.routing.open !== prev.routing.open) writeRaw('zel.routes.open', s.routing.open);
      redraw();
    }
    prev = s;
  });
}
