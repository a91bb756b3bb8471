import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deleteQuestion, listGroups, listLines, type ListOptions } from './list';
import { rerouteBody, rerouteHeld, heldId } from '../search/reroute';
import { fleetSetup, fromHereSetup, sailThisPlan } from '../map/from-here';
import { deleteRoutes, loadAnswer, loadRoutes, saveRoute } from './records';
import { type RouteRecord } from '../../state/routing';
import { closeDb } from '../../state/db';
import { page } from '../../state/page';
import { DEFAULT_SETUP, type RouteSetup } from '../../state/setup';
import type { RouteAnswer, RoutePoint } from '../search/answer';

const NOW = Date.parse('2026-09-29T12:00:00Z');
let serial = 0;
const rec = (over: Partial<RouteRecord> & { race?: string | null; fleet?: boolean } = {}): RouteRecord => {
  const { race = null, fleet = false, ...rest } = over;
  serial++;
  return {
    id: `r${serial}`,
    created: NOW - serial,
    name: `route ${serial}`,
    color: '#4cc9f0',
    setup: { ...DEFAULT_SETUP, from: { lat: 46, lon: -2 }, dest: { lat: 40, lon: -30 }, departure: null, model: 'gfs', race, ...(fleet ? { fleetBoat: { userId: 'u1', name: 'Bob' } } : {}) },
    start: '2026-09-29T12:00:00Z',
    end: '2026-09-30T12:00:00Z',
    hours: 24,
    status: 'arrived',
    toGo: 0,
    distance: 200,
    boat: 'imoca',
    cycle: '2026-09-29T06:00:00Z',
    model: 'gfs',
    marked: false,
    ...rest,
  };
};

const opts = (over: Partial<ListOptions> = {}): ListOptions => ({ scope: 'race', group: 'all', favorites: false, race: null, modelLabel: (id) => id.toUpperCase(), raceName: (id) => `race ${id}`, ...over });
const show = (lines: ReturnType<typeof listLines>) => lines.map((l) => (l.kind === 'route' ? `${l.record.name}${l.drawable ? '' : ' (not drawable)'}` : `# ${l.text}`));

describe('the routes list', () => {
  const a = rec({ name: 'a', race: '779_1' });
  const b = rec({ name: 'b', race: 'defi-azimut-2026', cycle: '2026-09-29T12:00:00Z' });
  const c = rec({ name: 'c', race: '779_1', model: 'ecmwf-ifs' });
  const d = rec({ name: 'd', race: '848_1', marked: true });
  const e = rec({ name: 'e', marked: true });
  const f = rec({ name: 'f', race: '779_1', fleet: true });
  const all = [a, b, c, d, e, f];

  it.each([
    ['this race, through the aliases, newest run first, GFS before others', opts({ race: 'defi-azimut-2026' }), ['# 29/09 12Z', 'b', '# 29/09 06Z', 'a', 'f', '# 29/09 06Z · ECMWF-IFS', 'c']],
    ['no race picked: the routes of none', opts(), ['# 29/09 06Z', 'e']],
    [
      'all races: the picked one first, no race last, the others not drawable',
      opts({ scope: 'all', race: '848_1' }),
      ['# race 848_1', '# 29/09 06Z', 'd', '# race 779_1', '# 29/09 12Z', 'b (not drawable)', '# 29/09 06Z', 'a (not drawable)', 'f (not drawable)', '# 29/09 06Z · ECMWF-IFS', 'c (not drawable)', '# no race', '# 29/09 06Z', 'e (not drawable)'],
    ],
    ['a group', opts({ race: '779_1', group: 'fleet' }), ['# 29/09 06Z', 'f']],
    ['a group the scope lacks shows all', opts({ group: 'fleet' }), ['# 29/09 06Z', 'e']],
    ['the starred ones', opts({ scope: 'all', favorites: true }), ['# no race', '# 29/09 06Z', 'e', '# race 848_1', '# 29/09 06Z', 'd (not drawable)']],
  ])('%s', (_, o, want) => {
    expect(show(listLines(all, o))).toEqual(want);
  });

  it('offers group buttons only for two groups or more: GFS first, the fleet last', () => {
    expect(listGroups(all, 'race', '779_1')).toEqual(['gfs', 'ecmwf-ifs', 'fleet']);
    expect(listGroups(all, 'race', null)).toEqual([]);
  });

  it.each([
    [1, 0, ['delete this route?', 'x', 'this cannot be undone']],
    [8, 2, ['delete these 8 routes?', 'x', 'x', 'x', 'x', 'x', 'x', 'and 2 more', '2 of them are starred', 'this cannot be undone']],
    [2, 1, ['delete these 2 routes?', 'x', 'x', '1 of them is starred', 'this cannot be undone']],
    [1, 1, ['delete this route?', 'x', 'it is starred', 'this cannot be undone']],
  ])('asks before deleting %d routes, %d starred', (n, starred, want) => {
    const rs = Array.from({ length: n }, (_, i) => rec({ marked: i < starred }));
    expect(deleteQuestion(rs, () => 'x')).toEqual(want);
  });
});

const answer = (id: string): RouteAnswer => ({ id, status: 'arrived', points: [], isochrones: [] }) as unknown as RouteAnswer;

describe('kept routes in the browser', () => {
  afterEach(async () => {
    await closeDb();
    await new Promise<void>((resolve) => {
      const r = indexedDB.deleteDatabase('zel');
      r.onsuccess = r.onerror = () => resolve();
    });
  });

  it('delete a record and its answer together, the others kept', async () => {
    const [x, y] = [rec(), rec()];
    await saveRoute(x, answer('hx'));
    await saveRoute(y, answer('hy'));
    await deleteRoutes([x.id]);
    expect((await loadRoutes()).map((r) => r.id)).toEqual([y.id]);
    expect(await loadAnswer(x.id)).toBeUndefined();
    expect((await loadAnswer(y.id))?.id).toBe('hy');
  });
});

describe('a held route found again', () => {
  const night = { from: 1380, to: 420, orders: 2 as const };
  const r = rec({ setup: { ...rec().setup, night, departure: '2026-09-29T10:00:00.000Z', fromHere: true }, model: 'ecmwf-ifs', start: '2026-09-29T10:00:00Z', cycle: '2026-09-29T00:00:00Z' });

  it('sends the record\u2019s setup from its start on its run, without isochrones or the night comparison', () => {
    const body = rerouteBody(r, { now: NOW, zone: 'utc', runs: null })!;
    expect(Object.keys(body)).toEqual(['boat', 'options', 'from', 'to', 'night', 'time', 'model', 'cycle', 'isochrones']);
    // the record keeps the answer's ISO cycle; the API takes ten digits
    expect(body).toMatchObject({ time: '2026-09-29T10:00:00Z', model: 'ecmwf-ifs', cycle: '2026092900', isochrones: 'none' });
    expect(body.night).toMatchObject({ orders: 2, compare: false });
    expect((body.night as { windows: { from: string }[] }).windows[0].from).toBe('2026-09-29T23:00:00.000Z');
  });

  afterEach(() => vi.unstubAllGlobals());

  it('runs one request at a time per record and takes the new id', async () => {
    page.update(() => ({ routing: { ...page.getState().routing, routes: [r] } }));
    const posted: unknown[] = [];
    let release!: () => void;
    const gate = new Promise<void>((res) => (release = res));
    vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
      posted.push(JSON.parse(String(init.body)));
      await gate;
      return new Response(JSON.stringify({ id: `held-${posted.length}` }), { status: 200, headers: { 'Content-Type': 'application/json' } });
    });
    const first = rerouteHeld(r.id);
    const second = rerouteHeld(r.id);
    expect(second).toBe(first);
    release();
    expect(await first).toBe('held-1');
    expect(posted).toHaveLength(1);
    expect(heldId(r.id)).toBe('held-1');
    expect(page.getState().routing.routes).toHaveLength(1);
    expect(await rerouteHeld(r.id)).toBe('held-2');
  });
});

const pt = (t: string, over: Partial<RoutePoint>): RoutePoint => ({ t, lat: 46, lon: -2, heading: 250, twa: -120, steer: 'twa', tack: 'port', sail: 2, speed: 15, foils: 1, twd: 10, tws: 18, maneuvers: [], charged: 0, penalty: 0, stamina: 80, ...over });

describe('routes from elsewhere', () => {
  const setup: RouteSetup = { ...DEFAULT_SETUP, from: { lat: 46, lon: -2 }, dest: { lat: 40, lon: -30 }, dep: NOW - 3600_000 };
  const open = { boat: 'imoca', options: DEFAULT_SETUP.opt, points: [pt('2026-09-29T12:00:00Z', { sail: 5, tack: 'starboard', stamina: 70 }), pt('2026-09-29T14:00:00Z', { stamina: 90 })] } as unknown as RouteAnswer;

  it.each([
    ['a point of the open route takes its sail, tack and stamina there', NOW + 3600_000, open, { dep: NOW + 3600_000, sail: 'code0', tack: 'starboard', stamina: 80 }],
    ['a time outside the route keeps the router\u2019s boat', NOW + 5 * 3600_000, open, { dep: NOW + 5 * 3600_000, sail: 'auto', tack: 'auto', stamina: 100 }],
    ['another boat\u2019s route keeps the router\u2019s boat', NOW + 3600_000, { ...open, boat: 'class40' }, { sail: 'auto', stamina: 100 }],
    ['no time: the router\u2019s departure', null, open, { dep: NOW - 3600_000, sail: 'auto' }],
  ])('%s', (_, time, answer, want) => {
    const s = fromHereSetup(setup, { lat: 45, lon: -5 }, time, answer as RouteAnswer);
    expect(s.from).toEqual({ lat: 45, lon: -5 });
    expect(s).toMatchObject(want);
  });

  it.each([
    ['carried on when 20 minutes old', { heading: 90, speed: 12, calcTime: NOW - 20 * 60_000, sail: 5, twa: -40 }, 4, 'code0', 'port'],
    ['as it is at 40 minutes', { heading: 90, speed: 12, calcTime: new Date(NOW - 40 * 60_000).toISOString(), sail: 12, twa: 40 }, 0, 'lightGnk', 'starboard'],
    ['as it is without heading', { heading: null, speed: 12, calcTime: NOW - 20 * 60_000, sail: null, twa: null }, 0, 'auto', 'auto'],
  ])('a fleet boat %s', (_, over, eastNm, sail, tack) => {
    const s = fleetSetup(setup, { userId: 'u', name: 'Bob', lat: 0, lon: 0, ...over }, NOW);
    expect((s.from!.lon * Math.PI * 3440.065) / 180).toBeCloseTo(eastNm, 6);
    expect([s.sail, s.tack, s.dep]).toEqual([sail, tack, null]);
  });
});

describe('sailing a best way or an alternative', () => {
  const vias = [{ lat: 44, lon: -10 }, { lat: 42, lon: -20 }];
  const r = rec({ name: 'Plan A', setup: { ...rec().setup, via: vias, destAfter: 1, days: 'max' } });
  const answer = {
    via: [
      { ...vias[0], t: '2026-09-29T14:00:00Z', point: 2 },
      { ...vias[1], t: '2026-09-29T18:00:00Z', point: 6 },
    ],
    run: { model: 'gfs', cycle: '2026-09-29T06:00:00Z', end: '2026-10-09T06:00:00Z' },
  } as unknown as RouteAnswer;
  const at = Date.parse('2026-09-29T15:10:00Z');

  it.each([
    ['to the point, after the vias passed by then', 'to' as const, { dest: { lat: 43, lon: -15 }, destAfter: 1, via: vias }, 'Plan A · to +3 h'],
    ['through the point, destAfter moved up', 'via' as const, { dest: r.setup.dest, destAfter: 2, via: [vias[0], { lat: 43, lon: -15 }, vias[1]] }, 'Plan A · via +3 h'],
  ])('%s', (_, mode, want, name) => {
    const p = sailThisPlan(r, answer, { lat: 43, lon: -15 }, at, mode);
    expect(p.setup).toMatchObject({ ...want, dep: Date.parse(r.start) });
    expect(p.setup.days).toBeCloseTo(9.75, 9);
    expect([p.name, p.cycle, p.model]).toEqual([name, '2026-09-29T06:00:00Z', 'gfs']);
  });
});
