import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bestWays, hoursText, lineSamples, pathRuns, placePopover, projectionBody, projectionRows, type BestMark, type ProjectionStart } from './queries';
import { boatPopover, lineTime, nearestOnLine, PopoverTimer, runAt } from './popover';
import { menuEntries, menuHead, menuTarget, type MenuContext } from './menu';
import { menuActions } from './context-menu';
import { landCheck } from '../../map/land-check';
import { buildLandIndex } from '../../map/land-index';
import { initialState, page } from '../../state/page';
import { PointerQuery } from '../../api/pointer';
import type { RouteAnswer } from '../search/answer';
import type { RouteState } from '../../state/registries';

describe('an alternative path in runs of one sail', () => {
  const path: [number, number][] = [
    [0, 0],
    [1, 0],
    [2, 0],
    [3, 0],
  ];
  it.each([
    ['three legs, two sails', [1, 1, 5], [[3, '#c98500'], [2, '#3987e5']]],
    ['a sail per leg, each its own', [1, 2, 1], [[2, '#c98500'], [2, '#199e70'], [2, '#c98500']]],
    ['a sail list that does not fit: white', [1, 1], [[4, '#ffffff']]],
  ])('%s', (_, sails, want) => expect(pathRuns(path, sails).map((r) => [r.coords.length, r.colour])).toEqual(want));
  it('draws nothing of a single point', () => expect(pathRuns([[0, 0]], [])).toEqual([]));
});

describe('best ways', () => {
  const point = (left: number | null, away: number | null, n = 3) => ({ lat: 1, lon: 1, left, away, path: Array.from({ length: n }, (_, i) => [i, 0] as [number, number]), sails: [] });
  const mark = (over: Partial<BestMark>): BestMark => ({ hours: 6, t: '2026-09-29T18:00:00Z', route: { lat: 0, lon: 0, left: 100, away: 50 }, nearest: point(90, 40), farthest: point(95, 60), ...over });
  it.each([
    ['both ways well ahead', mark({}), ['+6 h · 10 nm closer', '+6 h · 10 nm farther']],
    ['1.5 nm better is not drawn', mark({ nearest: point(98.5, 40), farthest: point(95, 51.5) }), []],
    ['exactly 2 nm is drawn', mark({ nearest: point(98, 40), farthest: null }), ['+6 h · 2 nm closer']],
    ['a path of one point is not drawn', mark({ nearest: point(10, 40, 1), farthest: point(0, 60, 1) }), []],
    ['no distance left: no nearest way', mark({ route: { lat: 0, lon: 0, left: null, away: 50 }, farthest: null }), []],
    ['the route without an away value counts from 0', mark({ route: { lat: 0, lon: 0, left: 100, away: null }, nearest: point(100, 0), farthest: point(0, 1234.4) }), ['+6 h · 1\u2009234 nm farther']],
  ])('%s', (_, m, labels) => expect(bestWays([m], 'nm').map((w) => w.label)).toEqual(labels));
  it('colours the nearest cyan and the farthest magenta, in km when asked', () => {
    const ways = bestWays([mark({ hours: 48 })], 'km');
    expect(ways.map((w) => [w.colour, w.label])).toEqual([
      ['#18c7e0', '+48 h · 19 km closer'],
      ['#ff3fa4', '+48 h · 19 km farther'],
    ]);
  });
});

describe('projections', () => {
  const start: ProjectionStart = { from: { lat: 46, lon: -5 }, time: null, boat: 'imoca', options: 'f', sail: '5', tack: 'auto', stamina: 87.46, noStamina: false, model: 'gfs', windStep: 3 };
  it.each([
    ['the router start on GFS: no tack, time, model or wind step', {}, { boat: 'imoca', options: 'f', sail: '5', stamina: 87.5, from: { lat: 46, lon: -5 }, to: { lat: 45, lon: -6 } }],
    [
      'a route state on another model, hourly steps, without stamina',
      { time: Date.parse('2026-09-29T12:00:00Z'), tack: 'port' as const, noStamina: true, model: 'ecmwf-ifs', windStep: 1 },
      { boat: 'imoca', options: 'f', sail: '5', tack: 'port', stamina: 87.5, noStamina: true, from: { lat: 46, lon: -5 }, to: { lat: 45, lon: -6 }, time: '2026-09-29T12:00:00.000Z', model: 'ecmwf-ifs', windStep: 1 },
    ],
  ])('%s', (_, over, want) => {
    const body = projectionBody({ ...start, ...over }, { lat: 45, lon: -6 });
    expect(body).toEqual(want);
    expect(Object.keys(body)).toEqual(Object.keys(want));
  });
  it.each([
    [3, '3 h'],
    [3.5, '3 h 30'],
    [0.05, '0 h 03'],
  ])('%d hours reads %s', (h, text) => expect(hoursText(h)).toBe(text));
  it('lists the three lines with their orders and ends', () => {
    const line = (kind: 'heading' | 'twa' | 'greatCircle', end: string, off: number) => ({ kind, end, hours: 5.5, distance: 60.4, off, nearest: 5.5, points: [] });
    const rows = projectionRows({ heading: 7, twa: -42, lines: [line('heading', 'land', 3), line('twa', 'nearest', 12.6), line('greatCircle', 'nearest', 0.4)] }, 'nm');
    expect(rows).toEqual([
      { name: 'heading held', order: 'HDG 007°', time: '5 h 30', distance: '60 nm', end: 'ashore' },
      { name: 'TWA held', order: 'TWA -42°', time: '5 h 30', distance: '60 nm', end: '13 nm off' },
      { name: 'great circle', order: 'to here', time: '5 h 30', distance: '60 nm', end: '' },
    ]);
    expect(projectionRows({ heading: 0, twa: 42, lines: [line('twa', 'wind', 5), line('heading', 'length', 30)] }, 'nm').map((r) => [r.order, r.end])).toEqual([
      ['TWA +42°', 'run ends'],
      ['HDG 000°', ''],
    ]);
  });
  it('places the popover off the lines, the panels and the map edge', () => {
    const size = { w: 100, h: 60 };
    const map = { w: 800, h: 600 };
    // free all round: the nearest offset wins
    expect(placePopover({ x: 400, y: 300 }, size, map, [], [])).toEqual({ x: 416, y: 300 - 30 });
    // a panel on the right: to the left, still near
    const left = placePopover({ x: 400, y: 300 }, size, map, [{ x: 410, y: 0, w: 390, h: 600 }], []);
    expect(left.x + size.w <= 410 && Math.abs(left.x + size.w - 400) <= 16).toBe(true);
    // at the map's bottom right corner: above and to the left
    const p = placePopover({ x: 790, y: 590 }, size, map, [], []);
    expect(p.x + size.w <= 800 && p.y + size.h <= 600).toBe(true);
    // a line across to the right and left of the pointer: above or below it
    const samples = lineSamples([
      [
        { x: 0, y: 300 },
        { x: 800, y: 300 },
      ],
    ]);
    const q = placePopover({ x: 400, y: 300 }, size, map, [], samples);
    expect(q.y + size.h < 300 - 6 || q.y > 300 + 6).toBe(true);
  });
  it('samples lines every 6 px, at most 40 per segment', () => {
    expect(lineSamples([[{ x: 0, y: 0 }, { x: 12, y: 0 }]]).map((p) => p.x)).toEqual([0, 6, 12]);
    expect(lineSamples([[{ x: 0, y: 0 }, { x: 6000, y: 0 }]])).toHaveLength(41);
  });
});

describe('the pointer near the route line', () => {
  const line = [
    { x: 0, y: 0 },
    { x: 100, y: 0 },
    { x: 100, y: 100 },
  ];
  it.each([
    [{ x: 50, y: 10 }, { d: 10, i: 0, f: 0.5 }],
    [{ x: 120, y: 25 }, { d: 20, i: 1, f: 0.25 }],
    [{ x: -30, y: -40 }, { d: 50, i: 0, f: 0 }],
  ])('%j', (p, want) => expect(nearestOnLine(line, p)).toEqual(want));
  it('gives the time there floored to the minute, within the shown run', () => {
    const times = [0, 3600_000];
    expect(lineTime(times, 0, 0.501, null)).toBe(30 * 60_000);
    expect(lineTime(times, 0, 0.9, { from: 0, to: 40 * 60_000 })).toBe(40 * 60_000);
  });
});

describe('the popover timing', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());
  it('opens after 350 ms of rest, closes 200 ms after leaving, stays when pinned', () => {
    const seen: boolean[] = [];
    const p = new PopoverTimer((o) => seen.push(o));
    p.enter();
    vi.advanceTimersByTime(349);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([true]);
    p.leave();
    vi.advanceTimersByTime(150);
    p.enter(); // back in time: stays open
    vi.advanceTimersByTime(500);
    p.leave();
    vi.advanceTimersByTime(200);
    expect(seen).toEqual([true, false]);
    p.enter();
    p.leave(); // a pass over it opens nothing
    vi.advanceTimersByTime(1000);
    p.pin(true);
    p.leave();
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual([true, false, true]);
  });
});

describe('the boat popover', () => {
  const H = 3600_000;
  const t0 = Date.parse('2026-09-29T12:00:00Z');
  const state = (over: Partial<RouteState>): RouteState => ({ t: t0 + 26 * H + 7 * 60_000, lat: 0, lon: 0, heading: 7, twa: -42.4, steer: 'twa', tack: 'port', sail: 6, speed: 12.34, foils: 1, twd: 315, tws: 18.2, stamina: 87.6, penalty: 0.6, index: 0, ...over });
  const fmt = { time: () => 'Wed 30/09 14:07', speed: (kt: number) => `${kt.toFixed(1)} kt`, hour: (ms: number) => `${String(new Date(ms).getUTCHours()).padStart(2, '0')}Z`, model: 'GFS' };
  it('shows the state, the foils below 100 % and the penalty from a second left', () => {
    const p = boatPopover(state({ foils: 0.42, penalty: 75 }), t0, fmt, null);
    expect([p.elapsed, p.heading, p.twa, p.wind, p.sail, p.speed, p.foils, p.stamina, p.foot]).toEqual(['+1d02:07', '007°', '-42° port', '18.2 kt from 315°', 'Heavy gennaker', '12.3 kt', { text: '42 %', title: 'on foils: 42 % of their gain' }, '88 % · penalty 1:15', null]);
    const q = boatPopover(state({}), t0, fmt, { cycle: Date.parse('2026-09-29T06:00:00Z'), lead: 32, newer: 1 });
    expect([q.foils, q.stamina, q.foot]).toEqual([null, '88 %', 'GFS 06Z +32 h · 1 newer run by then']);
  });
  it('takes the run in force from the segments, and counts the runs newer by then', () => {
    const answer = { run: { cycle: '2026-09-29T06:00:00Z', segments: [{ cycle: '2026-09-29T06:00:00Z', from: null }, { cycle: '2026-09-29T12:00:00Z', from: '2026-09-29T17:00:00Z' }] } } as unknown as RouteAnswer;
    expect(runAt(answer, t0 + 4 * H, 5)).toEqual({ cycle: Date.parse('2026-09-29T06:00:00Z'), lead: 10, newer: 0 });
    // the 18Z run comes at 23:00, the 00Z run at 05:00
    expect(runAt(answer, t0 + 11 * H, 5)).toEqual({ cycle: Date.parse('2026-09-29T12:00:00Z'), lead: 11, newer: 1 });
    expect(runAt(answer, t0 + 17 * H, 5)?.newer).toBe(2);
    expect(runAt(answer, t0 + 17 * H, null)?.newer).toBe(0);
  });
});

describe('the map menu', () => {
  const ctx: MenuContext = { hasDestination: true, runsKnown: true, computing: false, following: false };
  const at = { lat: 10, lon: 20 };
  const route = { kind: 'route' as const, id: 'r', lat: 1, lon: 2, t: 5, sail: 1, tack: 'port' as const, stamina: 90, drawn: true };
  const best = { kind: 'best' as const, lat: 1, lon: 2, t: 5 };
  const iso = { kind: 'isochrone' as const, lat: 1, lon: 2, t: 5 };
  it.each([
    ['a fleet boat before the route', { fleet: { kind: 'fleet' as const, name: 'x', lat: 0, lon: 0 }, route }, 'fleet'],
    ['the route line before a best way', { route, best }, 'route'],
    ['a best way before an isochrone', { best, isochrone: iso }, 'best'],
    ['else the bare map', {}, 'map'],
  ])('%s', (_, hits, kind) => expect(menuTarget(hits, at)?.kind).toBe(kind));
  it('targets nothing beyond latitude 85', () => expect(menuTarget({}, { lat: 85.5, lon: 0 })).toBeNull());
  it('off the globe targets no bare map, only what it hit', () => expect([menuTarget({}, null), menuTarget({ best }, null)?.kind]).toEqual([null, 'best']));
  const labels = (e: ReturnType<typeof menuEntries>) => e.map((x) => (x.disabled ? `${x.label} (${x.disabled})` : x.label));
  it.each([
    ['on the bare map', { kind: 'map' as const, ...at }, ctx, ['route from here', 'start from here', 'set as destination', 'add a waypoint']],
    ['on a drawn route, following the game', route, { ...ctx, following: true }, ['route from here', 'start from here (the router follows the game)', 'set as destination', 'add a waypoint', 'hide this route']],
    ['on a best way, no destination', best, { ...ctx, hasDestination: false }, ['route from here (set the destination first)', 'sail this route', 'sail this route and route from here (set the destination first)', 'start from here', 'set as destination', 'add a waypoint']],
    ['on a fleet boat while routing', { kind: 'fleet' as const, name: 'x', lat: 0, lon: 0 }, { ...ctx, computing: true }, ['route from here (a route is being computed)']],
    ['before the runs are known', iso, { ...ctx, runsKnown: false, computing: true }, ['route from here (the runs are not known yet)', 'start from here', 'set as destination', 'add a waypoint']],
  ])('%s', (_, target, c, want) => expect(labels(menuEntries(target, c))).toEqual(want));
  describe('set as destination', () => {
    // land from 20° to 21° E and 10° to 11° N
    beforeEach(() => {
      landCheck.update({ index: buildLandIndex([[[[20, 10], [21, 10], [21, 11], [20, 11], [20, 10]]]]) });
      page.update({ setup: { ...initialState.setup, dest: { lat: 0, lon: 0 } } });
    });
    afterEach(() => landCheck.update({ index: null }));
    it.each([
      ['on the water is taken', { lat: 10.5, lon: 22 }, { lat: 10.5, lon: 22 }],
      ['on land is refused, the destination kept', { lat: 10.5, lon: 20.5 }, { lat: 0, lon: 0 }],
    ])('%s', (_, point, dest) => {
      menuActions.destination({ kind: 'map', ...point });
      expect(page.getState().setup.dest).toEqual(dest);
    });
  });
  it('heads with when the target is there, or when the router leaves', () => {
    expect(menuHead(route, 'now', () => 'Tue 29/09 12:00')).toBe('when the route is there Tue 29/09 12:00');
    expect(menuHead({ kind: 'map', ...at }, 'Tue 29/09 14:00', () => '')).toBe('leaves Tue 29/09 14:00');
  });
});

describe('one pending pointer query', () => {
  it('sends exactly one more request when the first settles, for the latest point', async () => {
    const asked: number[] = [];
    const answered: number[] = [];
    let settle: () => void = () => {};
    const q = new PointerQuery<number, number>(
      (p) => {
        asked.push(p);
        return new Promise((resolve) => (settle = () => resolve(p)));
      },
      (r) => answered.push(r),
    );
    q.move(1);
    q.move(2);
    q.move(3);
    expect(asked).toEqual([1]);
    settle();
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([1, 3]);
    settle();
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([1, 3]);
    expect(answered).toEqual([1, 3]);
  });
});
