import { afterEach, describe, expect, it } from 'vitest';
import { insertVia, passedAt, pickRace, placeWaypoint, raceMarks, removeVia, withRaceMarks, type PlacedRoute, type RaceGate } from './placement';
import { currentKey, routeButtonTitle, setupKey, type TitleInput } from '../search/stale';
import { addTier, chooseCustom, editorSteps, keepCustom, leaveCustom, readCustom, rowsOf } from './steps';
import { DEFAULT_SETUP, type RouteSetup, type Via } from '../../state/setup';
import { setStorage, type KeyValueStore } from '../../state/storage';
import type { AnswerVia } from '../search/answer';
import type { RunsAnswer } from '../../api/types';

const P = (lat: number, lon: number) => ({ lat, lon });
const gate = (g: number, lat = 0, lon = g * 10, passed = false): Via => ({ lat, lon, gate: g, ...(passed ? { passed: true } : {}) });

describe('waypoint placement without the open route', () => {
  it.each([
    ['a straight leg, alone', [] as Via[], P(0.1, 5), 0],
    ['before the via it lies short of', [P(0, 5)], P(0.2, 2), 0],
    ['after the via it lies beyond', [P(0, 5)], P(0.2, 8), 1],
    ['a tie keeps the earliest leg', [P(0, 10)], P(0, 10), 0],
    // the passed gate at 0,5 is no leg's end: the point lies on start → 0,15
    ['passed gates are no leg ends', [gate(1, 0, 5, true), P(0, 15)], P(1, 4), 0],
    ['past the last via', [P(0, 5), P(0, 10)], P(0.1, 15), 2],
  ])('%s', (_, via, point, index) => {
    expect(placeWaypoint({ from: P(0, 0), dest: P(0, 20), via }, point, null, null)).toBe(index);
  });

  it('goes last without a start or a destination', () => {
    expect(placeWaypoint({ from: null, dest: P(0, 20), via: [P(0, 5)] }, P(0, 1), null, null)).toBe(1);
    expect(placeWaypoint({ from: P(0, 0), dest: null, via: [] }, P(0, 1), null, null)).toBe(0);
  });
});

describe('waypoint placement on the open route', () => {
  const via: AnswerVia[] = [
    { lat: 0, lon: 5, t: '2026-09-29T14:00:00Z', point: 2 },
    { lat: 0, lon: 10, t: '2026-09-29T16:00:00Z', point: 4 },
    { lat: 0, lon: 15, t: null, point: null },
  ];
  const points = [0, 2.5, 5, 7.5, 10, 12.5].map((lon, i) => ({ lat: 0, lon, t: new Date(Date.parse('2026-09-29T12:00:00Z') + i * 3600_000).toISOString() }));
  const route: PlacedRoute = { via, points, sameVia: true };
  const setup = { from: P(0, 0), dest: P(0, 20), via: [P(0, 5), P(0, 10), P(0, 15)] };

  it.each([
    ['at a time before the first via', '2026-09-29T13:00:00Z', 0],
    ['at the first via\u2019s time', '2026-09-29T14:00:00Z', 1],
    ['after the second', '2026-09-29T19:00:00Z', 2],
  ])('counts the vias passed %s', (_, time, index) => {
    expect(placeWaypoint(setup, P(5, 5), route, Date.parse(time))).toBe(index);
  });

  it('without a time, counts them at the route point nearest the new one', () => {
    expect(placeWaypoint(setup, P(1, 7.4), route, null)).toBe(1);
    expect(placeWaypoint(setup, P(-1, 12), route, null)).toBe(2);
  });

  it('a via marked passed counts whatever its time', () => {
    expect(passedAt([{ ...via[0], t: null, passed: true }, via[1]], Date.parse('2026-09-29T12:00:00Z'))).toBe(1);
  });

  it('a route of another via list is read as no route', () => {
    expect(placeWaypoint(setup, P(0.1, 17), { ...route, sameVia: false }, Date.parse('2026-09-29T13:00:00Z'))).toBe(3);
  });
});

describe('destAfter follows the vias', () => {
  it.each([
    [2, 1, 3],
    [2, 2, 3],
    [2, 3, 2],
    [null, 0, null],
  ])('destAfter %s with a waypoint at %d becomes %s', (destAfter, index, want) => {
    expect(insertVia({ via: [P(1, 1), P(2, 2), P(3, 3)], destAfter }, P(9, 9), index).destAfter).toBe(want);
  });

  it.each([
    [2, 0, 1],
    [2, 1, 1],
    [2, 2, 2],
    [2, 5, 2],
  ])('destAfter %s without the via at %d becomes %s', (destAfter, index, want) => {
    expect(removeVia({ via: [P(1, 1), P(2, 2), P(3, 3)], destAfter }, index).destAfter).toBe(want);
  });

  it('the waypoint lands at its index', () => {
    expect(insertVia({ via: [P(1, 1), P(2, 2)], destAfter: null }, P(9, 9), 1).via).toEqual([P(1, 1), P(9, 9), P(2, 2)]);
  });
});

describe('race marks', () => {
  const gates: RaceGate[] = [
    { group: 4, enforced: true, from: P(4, 4) },
    { group: 2, enforced: false, name: 'Cape buoy', from: P(2.5, 2.5) },
    { group: 2, enforced: true, name: '', from: P(2, 2), side: 'port' },
    { group: 1, enforced: true, name: 'Ice gate', from: P(1, 1), side: 'starboard' },
    { group: 1, enforced: true, name: 'Ice gate east', from: P(1.5, 1.5) },
    { group: 3, enforced: false, name: 'Only advised', from: P(3, 3) },
  ];

  it('are one per group of enforced gates, by group, with the group\u2019s name', () => {
    expect(raceMarks(gates).map((m) => [m.gate, m.lat, m.name, m.side])).toEqual([
      [1, 1, 'Ice gate', 'starboard'],
      [2, 2, 'Cape buoy', 'port'],
      [4, 4, 'gate 4', 'any'],
    ]);
  });

  const marks = raceMarks(gates);
  const show = (via: Via[]) => via.map((v) => (v.gate !== undefined ? `g${v.gate}` : `w${v.lat}`));
  it.each([
    ['into no via at all', [] as Via[], ['g1', 'g2', 'g4']],
    ['before the first higher gate, after the last lower', [P(7, 0), gate(2), P(8, 0)], ['w7', 'g1', 'g2', 'g4', 'w8']],
    ['first when the list has no gate', [P(7, 0), P(8, 0)], ['g1', 'g2', 'g4', 'w7', 'w8']],
    ['only where missing', [gate(1), P(7, 0), gate(4)], ['g1', 'w7', 'g2', 'g4']],
  ])('go %s', (_, via, want) => {
    expect(show(withRaceMarks(via, marks))).toEqual(want);
  });

  it('picking a race sets its marks (their passed kept), its finish, and for one to come its start', () => {
    const race = { id: '779_1', state: 'upcoming', start: { lat: 47, lon: -3, time: '2026-10-04T13:00:00Z' }, finish: P(16, -61), gates };
    const c = pickRace({ via: [gate(2, 0, 0, true), P(7, 0)] }, race);
    expect(c).toMatchObject({ race: '779_1', dest: P(16, -61), destAfter: null, from: P(47, -3), dep: Date.parse('2026-10-04T13:00:00Z') });
    expect(c.via).toEqual([{ lat: 1, lon: 1, gate: 1 }, { lat: 2, lon: 2, gate: 2, passed: true }, { lat: 4, lon: 4, gate: 4 }]);
    const running = pickRace({ via: [] }, { ...race, state: 'running', gates: [], waypoints: [{ lat: 5, lon: 5, name: 'a' }] });
    expect(running.via).toEqual([P(5, 5)]);
    expect(running.from).toBeUndefined();
    expect(pickRace({ via: [gate(1), P(7, 0)] }, null)).toEqual({ race: null, via: [P(7, 0)] });
  });
});

const placed: RouteSetup = { ...DEFAULT_SETUP, from: P(46, -2), dest: P(40, -30) };

describe('the setup key', () => {
  it('of the default setup', () => {
    expect(currentKey(placed, 'gfs')).toBe('[[46,-2],[40,-30],5,["imoca","lhrfpwmjca","auto","auto",100],"progressive",false,null,[],60,20,"l",false,null,null,"gfs",null]');
  });

  it('of a full setup, the wind step last', () => {
    const s: RouteSetup = {
      ...placed,
      days: 'max',
      sail: 'code0',
      tack: 'port',
      stamina: 70,
      steps: '5m@12h,30m',
      staminaOff: true,
      dep: Date.parse('2026-09-29T14:00:00Z'),
      via: [P(44, -10), gate(2, 42, -20, true), gate(3, 41, -25)],
      substep: 20,
      box: 180,
      resolution: 'xl',
      night: { from: 1380, to: 420, orders: 'any' },
      destAfter: 1,
      race: '779_1',
      windStep: 1,
    };
    expect(currentKey(s, 'ecmwf-ifs')).toBe(
      '[[46,-2],[40,-30],"max",["imoca","lhrfpwmjca","code0","port",70],"5m@12h,30m",true,"2026-09-29T14:00:00.000Z",[[44,-10],["gate",2,"passed"],["gate",3]],20,180,"xl",false,[1380,420,"any"],1,"ecmwf-ifs","779_1",1]',
    );
  });

  it('of a record that predates some fields reads them at their defaults', () => {
    const { substep: _s, box: _b, resolution: _r, night: _n, destAfter: _d, race: _c, windStep: _w, ...old } = placed;
    expect(setupKey({ ...old, departure: null })).toBe(currentKey(placed, 'gfs'));
  });

  it('of a route from a point keeps only the boat and its options, and no departure', () => {
    const k = JSON.parse(setupKey({ ...placed, sail: 'spi', departure: '2026-09-29T14:00:00.000Z', model: 'gfs', fromHere: true }));
    expect([k[3], k[6]]).toEqual([['imoca', 'lhrfpwmjca'], null]);
  });
});

describe('the route button\u2019s title', () => {
  const runs = (cycle: string, last: number) => ({ model: 'gfs', loaded: [{ model: 'gfs', cycle, leads: [0, last], hasMsl: true }] }) as unknown as RunsAnswer;
  const base: TitleInput = { computing: false, ready: true, model: 'GFS', runs: runs('2026-09-29T06:00:00Z', 120), open: null };
  const run = { cycle: '2026-09-29T06:00:00Z', lastLead: 120, wind: 'game' };
  it.each([
    ['computing', { computing: true, ready: false }, 'routing…: stop it (r)'],
    ['without a start', { ready: false, open: { run, stale: true } }, 'route: set the boat and the destination first'],
    ['a newer run in', { runs: runs('2026-09-29T12:00:00Z', 6), open: { run, stale: true } }, 'route again: a newer run is in (the newest run of GFS)'],
    ['more of the run in', { runs: runs('2026-09-29T06:00:00Z', 240), open: { run, stale: true } }, 'route again: more of the run the route read is in (the newest run of GFS)'],
    ['more of a single run', { runs: runs('2026-09-29T06:00:00Z', 240), open: { run: { ...run, wind: 'newest' }, stale: false } }, 'route from the boat to the destination on the newest run of GFS'],
    ['stale', { open: { run, stale: true } }, 'route again: an input changed since the open route (the newest run of GFS)'],
    ['nothing open', {}, 'route from the boat to the destination on the newest run of GFS'],
    ['a field refused its entry', { ready: false, open: { run, stale: true }, refused: { field: 'to', problem: 'the destination is on land: move it to the water' } }, 'route: first mend “to”: the destination is on land: move it to the water'],
  ])('%s', (_, over, want) => {
    expect(routeButtonTitle({ ...base, ...over })).toBe(want);
  });
});

describe('the custom steps editor', () => {
  it.each([
    ['progressive', '10m@6h,20m@24h,1h@48h,1h'],
    ['5m', '5m@6h,5m'],
    ['10m@6h,30m', '10m@6h,30m@24h,30m'],
    ['10m@2h,30m', '10m@2h,30m@6h,30m'],
  ])('+ tier on %s gives %s', (steps, want) => {
    const r = editorSteps(addTier(rowsOf(steps)));
    expect('steps' in r && r.steps).toBe(want);
  });

  it('adds no ninth tier', () => {
    const eight = rowsOf('1m@1h,2m@2h,3m@3h,4m@4h,5m@5h,6m@6h,10m@7h,1h');
    expect(addTier(eight)).toEqual(eight);
  });

  it.each([
    [[{ step: 10, until: 6 }, { step: 20, until: 24 }, { step: 60, until: null }], { steps: 'progressive' }],
    [[{ step: 10, until: null }, { step: 60, until: null }], { problem: 'each tier but the last needs its end, in hours' }],
    [[{ step: 10, until: 6 }, { step: 20, until: 6 }, { step: 60, until: null }], { problem: 'each tier ends after the one before (6 h)' }],
    [[{ step: 10, until: 1.5 }, { step: 60, until: 99 }], { steps: '10m@90m,1h' }],
  ])('%j reads %j', (rows, want) => {
    expect(editorSteps(rows)).toEqual(want);
  });

  const memory = (): KeyValueStore => {
    const m = new Map<string, string>();
    return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => void m.set(k, v), removeItem: (k) => void m.delete(k) };
  };
  afterEach(() => setStorage(null));

  it('brings the last custom steps back, and leaving custom returns to a preset and hourly pieces', () => {
    const store = memory();
    setStorage(store);
    expect(chooseCustom({ steps: '10m', substep: 60 })).toEqual({ steps: '10m', substep: 60 });
    keepCustom({ steps: '5m@12h,30m', substep: 20 });
    expect(chooseCustom({ steps: '10m', substep: 60 })).toEqual({ steps: '5m@12h,30m', substep: 20 });
    store.setItem('zel.router.custom', '{"steps":"7m","substep":20}');
    expect(readCustom()).toBeNull();
    expect(leaveCustom('5m@12h,30m')).toEqual({ steps: 'progressive', substep: 60 });
    expect(leaveCustom('fine')).toEqual({ steps: 'fine', substep: 60 });
  });
});
