import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { parsePosition } from './panel/positions';
import { availableDays, buildRequest, carry, fixNow, nightWindows, type RequestContext } from './search/request';
import { readBox, lengthChoices } from './panel/fields';
import { LiveRouting, liveStatus, newLive, takeLive } from './search/live';
import { pickColour, recordOf, ROUTE_COLOURS, saveRoute, loadRoutes, loadAnswer } from './kept/records';
import { unwrap, routeFeatures } from './map/draw';
import { closeDb } from '../state/db';
import { DEFAULT_SETUP, type RouteSetup } from '../state/setup';
import type { RunsAnswer } from '../api/types';
import type { LiveRoute } from '../api/routing';
import type { RouteAnswer } from './search/answer';

describe('position texts', () => {
  it.each([
    ['46.4, -1.9', 46.4, -1.9],
    ['46,4 -1,9', 46.4, -1.9],
    ['46.4;-1.9', 46.4, -1.9],
    ['46°24′N 1°54′W', 46.4, -1.9],
    ['N46°24′ W1°54′', 46.4, -1.9],
    ["46 24 30 N, 1 54 W", 46 + 24 / 60 + 30 / 3600, -1.9],
    ['S 33°51’ E 151°12’', -33.85, 151.2],
    ['12°30\'N 45°15′30"E', 12.5, 45 + 15 / 60 + 30 / 3600],
    ['46°24′, -1°54′', 46.4, -1.9],
    ['10 359', 10, -1],
    ['0 180', 0, -180],
    ['-45.5 -360', -45.5, 0],
  ])('%s', (text, lat, lon) => {
    const p = parsePosition(text);
    expect(p).not.toBeNull();
    expect(p!.lat).toBeCloseTo(lat, 9);
    expect(p!.lon).toBeCloseTo(lon, 9);
  });

  it.each(['', '91 10', '10 361', '46°60′N 1W', 'N46 N47', '1 2 3', 'abc', '46.4', 'E1 N46'])('refuses %j', (text) => {
    expect(parsePosition(text)).toBeNull();
  });
});

describe('the search box field', () => {
  it.each([
    ['', 60],
    ['x', 60],
    ['0', 1],
    ['35', 35],
    ['180', 180],
    ['999', 180],
  ])('%j gives %d', (text, box) => expect(readBox(text)).toBe(box));
});

describe('the length choices', () => {
  it('offers the whole days and the run end only beyond an hour', () => {
    expect(lengthChoices(6.5)).toEqual({ days: [1, 2, 3, 4, 5, 6, 'max'], end: 6.5 });
    expect(lengthChoices(6 + 0.5 / 24).days).toEqual([1, 2, 3, 4, 5, 6]);
    expect(lengthChoices(null).days).toHaveLength(16);
  });
  it('under a day of weather offers the run\'s end alone', () => {
    expect(lengthChoices(35 / 24)).toEqual({ days: [1, 'max'], end: 35 / 24 });
    expect(lengthChoices(0.5)).toEqual({ days: ['max'], end: 0.5 });
    expect(lengthChoices(0).days).toEqual([1]);
  });
});

const H = 3600_000;
const NOW = Date.parse('2026-09-29T12:00:00Z');
const runs = (cycle: string, lastLead: number, older?: [string, number]): RunsAnswer =>
  ({
    model: 'gfs',
    loaded: [{ model: 'gfs', cycle, leads: [0, 3, lastLead], hasMsl: true }, ...(older ? [{ model: 'gfs', cycle: older[0], leads: [0, older[1]], hasMsl: true }] : [])],
  }) as unknown as RunsAnswer;
const ctx = (over: Partial<RequestContext> = {}): RequestContext => ({ now: NOW, zone: 'utc', model: 'gfs', runs: null, following: false, fix: null, ...over });
const placed: RouteSetup = { ...DEFAULT_SETUP, from: { lat: 46, lon: -2 }, dest: { lat: 40, lon: -30 } };

describe('the route request', () => {
  it('of the default setup is the shortest body', () => {
    expect(JSON.stringify(buildRequest(placed, ctx())!.body)).toBe('{"boat":"imoca","options":"lhrfpwmjca","from":{"lat":46,"lon":-2},"to":{"lat":40,"lon":-30}}');
  });

  it('of a full setup has every key, in order', () => {
    const setup: RouteSetup = {
      ...placed,
      opt: 'fp',
      sail: 'code0',
      tack: 'port',
      stamina: 70,
      days: 3,
      steps: '10m',
      substep: 20,
      windStep: 1,
      box: 40,
      resolution: 'xl',
      night: { from: 22 * 60, to: 6 * 60, orders: 2 },
      staminaOff: true,
      via: [{ lat: 44, lon: -10 }, { lat: 42, lon: -20, gate: 2, passed: true }],
      destAfter: 1,
      race: 'vg-2026',
      dep: NOW + 2 * H,
    };
    const b = buildRequest(setup, ctx({ model: 'ecmwf-ifs' }))!.body;
    expect(Object.keys(b)).toEqual(['boat', 'options', 'sail', 'tack', 'stamina', 'from', 'to', 'days', 'settings', 'night', 'noStamina', 'via', 'destAfter', 'race', 'time', 'model']);
    expect(b.settings).toEqual({ steps: [[null, 10]], substep: 20, windStep: 1, boxMargin: 40, maxSectors: 12000 });
    expect(Object.keys(b.settings as object)).toEqual(['steps', 'substep', 'windStep', 'boxMargin', 'maxSectors']);
    expect(b.via).toEqual([{ lat: 44, lon: -10 }, { lat: 42, lon: -20, gate: 2, passed: true }]);
    expect(b.time).toBe('2026-09-29T14:00:00.000Z');
    expect(b.night).toEqual({
      orders: 2,
      windows: [
        { from: '2026-09-29T22:00:00.000Z', to: '2026-09-30T06:00:00.000Z' },
        { from: '2026-09-30T22:00:00.000Z', to: '2026-10-01T06:00:00.000Z' },
        { from: '2026-10-01T22:00:00.000Z', to: '2026-10-02T06:00:00.000Z' },
      ],
    });
  });

  it('sends the custom tiers as [until, minutes]', () => {
    expect((buildRequest({ ...placed, steps: '5m@12h,30m' }, ctx())!.body.settings as { steps: unknown }).steps).toEqual([[12, 5], [null, 30]]);
  });

  it.each([
    ['five minutes past is dropped', -5 * 60_000, false, undefined, true],
    ['thirty seconds past is sent', -30_000, false, '2026-09-29T11:59:30.000Z', false],
    ['past, following the game, is sent', -5 * 60_000, true, '2026-09-29T11:55:00.000Z', false],
  ])('a departure %s', (_, offset, following, time, dropped) => {
    const fix = following ? { lat: 46, lon: -2, at: NOW, heading: null, speed: null } : null;
    const r = buildRequest({ ...placed, dep: NOW + offset }, ctx({ following, fix }))!;
    expect(r.body.time).toBe(time);
    expect(r.dropDeparture).toBe(dropped);
  });

  it.each([
    ['max, no run known', 'max' as const, null, 5],
    ['10 with 6.5 days left', 10, runs('2026-09-29T00:00:00Z', 168), 6.5],
    ['max with 6.5 days left', 'max' as const, runs('2026-09-29T00:00:00Z', 168), 6.5],
    ['3 with plenty left', 3, runs('2026-09-29T00:00:00Z', 384), 3],
  ])('days: %s', (_, days, r, want) => {
    const b = buildRequest({ ...placed, days }, ctx({ runs: r }))!.body;
    expect(b.days ?? 5).toBe(want);
  });

  it('reads the days from the newest run with 48 h of leads', () => {
    // the 12Z run has 24 h only: the 06Z run's 240 h count
    expect(availableDays(runs('2026-09-29T12:00:00Z', 24, ['2026-09-29T06:00:00Z', 240]), 'gfs', NOW)).toBeCloseTo(234 / 24, 9);
    expect(availableDays(runs('2026-09-29T12:00:00Z', 24), 'gfs', NOW)).toBe(1);
    expect(availableDays(runs('2026-09-19T00:00:00Z', 24), 'gfs', NOW)).toBe(0);
    expect(availableDays(runs('2026-09-29T00:00:00Z', 240), 'ecmwf-ifs', NOW)).toBeNull();
  });

  // The 06Z run of 41 hourly leads at 11Z, beside runs that do not reach that far: 35 h of it.
  it.each([
    ['alone', undefined],
    ['beside the run before, loaded as far as the game sails it', ['2026-09-29T00:00:00Z', 15] as [string, number]],
    ['beside a long run that has ended', ['2026-09-26T00:00:00Z', 64] as [string, number]],
  ])('a run of 41 hourly leads %s gives its 35 h', (_, older) => {
    const at = Date.parse('2026-09-29T11:00:00Z');
    const r = runs('2026-09-29T06:00:00Z', 40, older);
    expect(availableDays(r, 'gfs', at)).toBeCloseTo(35 / 24, 9);
    const built = buildRequest({ ...placed, days: 'max' }, ctx({ now: at, runs: r }))!;
    expect(built.body.days).toBeCloseTo(35 / 24, 9);
    expect(built.noWeather).toBe(false);
    expect(buildRequest(placed, ctx({ now: at, runs: r }))!.body.days).toBeCloseTo(35 / 24, 9);
  });

  it('a run that ends before the departure leaves no weather: nothing to send', () => {
    const r = runs('2026-09-29T06:00:00Z', 40);
    const at = Date.parse('2026-09-29T11:00:00Z');
    const built = buildRequest({ ...placed, dep: Date.parse('2026-09-30T23:00:00Z') }, ctx({ now: at, runs: r }))!;
    expect(availableDays(r, 'gfs', Date.parse('2026-09-30T23:00:00Z'))).toBe(0);
    expect(built.noWeather).toBe(true);
    expect(buildRequest({ ...placed, dep: Date.parse('2026-09-30T21:00:00Z') }, ctx({ now: at, runs: r }))!.noWeather).toBe(false);
  });

  it('carries a fresh game fix on along its heading', () => {
    const fix = { lat: 0, lon: 0, heading: 90, speed: 12, at: NOW - 20 * 60_000 };
    const p = fixNow(fix, NOW);
    expect(p.lat).toBeCloseTo(0, 9);
    expect((p.lon * Math.PI * 3440.065) / 180).toBeCloseTo(4, 6);
    expect(fixNow({ ...fix, at: NOW - 40 * 60_000 }, NOW)).toEqual({ lat: 0, lon: 0 });
    expect(fixNow({ ...fix, at: NOW + 60_000 }, NOW)).toEqual({ lat: 0, lon: 0 });
    expect(buildRequest({ ...DEFAULT_SETUP, dest: { lat: 1, lon: 1 } }, ctx({ following: true, fix }))!.body.from).toEqual(p);
    expect(carry({ lat: 0, lon: 179.99 }, 90, 60).lon).toBeCloseTo(179.99 + (60 * 180) / (Math.PI * 3440.065) - 360, 6);
  });

  it('sends nothing without a start or a destination', () => {
    expect(buildRequest(DEFAULT_SETUP, ctx())).toBeNull();
    expect(buildRequest({ ...placed, dest: null }, ctx())).toBeNull();
  });
});

describe('night windows', () => {
  const day = (s: string) => Date.parse(s);
  it('cross midnight, one a day over the route', () => {
    const w = nightWindows({ from: 23 * 60, to: 7 * 60, orders: 0 }, day('2026-09-29T02:00:00Z'), 1.5, 'utc');
    expect(w.map((x) => [new Date(x.from).toISOString(), (x.to - x.from) / H])).toEqual([
      ['2026-09-28T23:00:00.000Z', 8],
      ['2026-09-29T23:00:00.000Z', 8],
    ]);
  });
  it('are none for a night of no length, and a day window keeps its length', () => {
    expect(nightWindows({ from: 600, to: 600, orders: 'any' }, NOW, 2, 'utc')).toEqual([]);
    expect(nightWindows({ from: 60, to: 120, orders: 'any' }, NOW, 1, 'utc').map((x) => new Date(x.from).toISOString())).toEqual(['2026-09-30T01:00:00.000Z']);
  });
});

const liveAnswer = (from: number, hours: number[], search = 1, toGo = 100): LiveRoute => ({
  search,
  from,
  isochrones: hours.map((h) => ({ t: '', hours: h, lines: [[[0, 0], [1, h]]] })),
  path: [[0, 0], [1, 1]],
  hours: hours[hours.length - 1] ?? 0,
  toGo,
  phase: 'route',
});

describe('the live search', () => {
  it('appends isochrones within a pass and starts again on a new one', () => {
    let s = takeLive(newLive('#fff'), liveAnswer(0, [1, 2]));
    s = takeLive(s, liveAnswer(2, [3]));
    expect(s.isochrones.map((i) => i.hours)).toEqual([1, 2, 3]);
    s = takeLive(s, liveAnswer(3, []));
    expect(s.isochrones.map((i) => i.hours)).toEqual([1, 2, 3]);
    s = takeLive(s, liveAnswer(0, [1], 2));
    expect(s.isochrones.map((i) => i.hours)).toEqual([1]);
  });

  it.each([
    ['before the first pass', {}, 'routing…'],
    ['the first pass', { search: 1, hours: 5.5, toGo: 120 }, 'routing… 5 h 30, 120 nm to go'],
    ['a later pass', { search: 3, hours: 50, toGo: 12 }, 'routing… search 3: 2 d 02 h, 12 nm to go'],
    ['toGo unknown', { search: 2, hours: 5, toGo: NaN }, 'routing…'],
    ['the night phase', { search: 1, phase: 'night' as const, toGo: 5 }, 'routing… comparing without the night'],
    ['stopping', { search: 1, phase: 'night' as const, stopping: true }, 'stopping… keeping the route so far'],
  ])('status %s', (_, over, text) => {
    expect(liveStatus({ ...newLive('#fff'), ...over }, (nm) => `${nm} nm`)).toBe(text);
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it('polls 250 ms after sending and after each poll settles, asking from the isochrones it has', async () => {
    vi.useFakeTimers();
    const asked: string[] = [];
    const answers = [liveAnswer(0, [1, 2]), liveAnswer(2, [3]), liveAnswer(0, [1], 2)];
    vi.stubGlobal('fetch', async (url: string) => {
      asked.push(String(url));
      return new Response(JSON.stringify(answers.shift()), { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
    const seen: number[][] = [];
    const live = new LiveRouting('abc', '#fff', (s) => seen.push(s.isochrones.map((i) => i.hours)));
    await vi.advanceTimersByTimeAsync(249);
    expect(asked).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(250);
    await vi.advanceTimersByTimeAsync(250);
    live.stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(asked.map((u) => u.replace(/^.*\/api/, '/api'))).toEqual(['/api/routing/abc?from=0', '/api/routing/abc?from=2&search=1', '/api/routing/abc?from=3&search=1']);
    expect(seen).toEqual([[1, 2], [1, 2, 3], [1]]);
  });

  it('asks until the search is registered, and stops when it has ended', async () => {
    vi.useFakeTimers();
    const asked: string[] = [];
    const statuses = [404, 200, 200, 404, 200];
    vi.stubGlobal('fetch', async (url: string) => {
      asked.push(String(url));
      const status = statuses.shift() ?? 200;
      return new Response(status === 200 ? JSON.stringify(liveAnswer(0, [1])) : '{"error":"no route under way by this name"}', { status });
    });
    const live = new LiveRouting('abc', '#fff', () => {});
    await vi.advanceTimersByTimeAsync(250 * 8);
    live.stop();
    expect(asked.length).toBe(4);
  });

});

const answer = (n: number, status = 'stopped'): RouteAnswer =>
  ({
    id: 'x',
    status,
    start: '2026-09-29T12:00:00Z',
    end: '2026-09-29T13:00:00Z',
    hours: 1,
    toGo: 50,
    boat: 'imoca',
    run: { model: 'gfs', cycle: '2026-09-29T06:00:00Z' },
    summary: { distance: 10 },
    points: Array.from({ length: n }, (_, i) => ({ t: '', lat: 46, lon: -2 - i, sail: i < 2 ? 1 : 5 })),
    isochrones: [],
  }) as unknown as RouteAnswer;

describe('route records', () => {
  afterEach(async () => {
    await closeDb();
    await new Promise<void>((resolve) => {
      const r = indexedDB.deleteDatabase('zel');
      r.onsuccess = r.onerror = () => resolve();
    });
  });

  it('a stopped search of one point leaves none; of two points, a record and its answer together', async () => {
    expect(recordOf(answer(1), placed, 'gfs', '#4cc9f0', NOW)).toBeNull();
    const r = recordOf(answer(2), { ...placed, dep: NOW }, 'gfs', '#4cc9f0', NOW)!;
    expect(r).toMatchObject({ status: 'stopped', distance: 10, cycle: '2026-09-29T06:00:00Z', model: 'gfs', marked: false, name: '' });
    expect(r.setup.departure).toBe('2026-09-29T12:00:00.000Z');
    await saveRoute(r, answer(2));
    expect((await loadRoutes()).map((x) => x.id)).toEqual([r.id]);
    expect((await loadAnswer(r.id))?.points).toHaveLength(2);
  });

  it('take the first colour the seven newest do not use', () => {
    expect(pickColour([])).toBe(ROUTE_COLOURS[0]);
    expect(pickColour(ROUTE_COLOURS.slice(0, 3).map((color) => ({ color })))).toBe(ROUTE_COLOURS[3]);
    const nine = [...ROUTE_COLOURS.slice(0, 7), ROUTE_COLOURS[7], ROUTE_COLOURS[0]].map((color) => ({ color }));
    expect(pickColour(nine)).toBe(ROUTE_COLOURS[7]);
    const all = [...ROUTE_COLOURS, ...ROUTE_COLOURS, ROUTE_COLOURS[0]].map((color) => ({ color }));
    expect(pickColour([...ROUTE_COLOURS.slice(1), ROUTE_COLOURS[0], ...all].map((x) => (typeof x === 'string' ? { color: x } : x)))).toBe(ROUTE_COLOURS[0]);
  });
});

describe('the route on the map', () => {
  it('keeps lines whole across ±180', () => {
    expect(unwrap([[179, 0], [-179, 1], [-178, 2], [178, 3]])).toEqual([[179, 0], [181, 1], [182, 2], [178, 3]]);
  });
  it('splits the line where the sail changes, the pieces joined', () => {
    const f = routeFeatures(answer(4, 'arrived'), '#fff');
    expect(f.map((x) => [x.properties.sail, (x.geometry.coordinates as number[][]).map((c) => c[0])])).toEqual([
      [1, [-2, -3, -4]],
      [5, [-4, -5]],
    ]);
  });
});
