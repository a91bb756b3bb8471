import { beforeEach, describe, expect, it } from 'vitest';
import { setStorage, type KeyValueStore } from '../state/storage';
import { findRace, raceKey, readPassed, writePassed, readCounts, writeCounts, unknownGameRace, type Race, type RaceGate } from './race';
import type { RacesAnswer } from '../api/boats';
import { courseLine, distanceNm, fitBox, fitMargins, fitZoom, gateAt, gateLines, raceMapData } from './mapdata';
import { appliesSilently, autoOpen, raceSetup } from './pick';
import { raceCard, raceSummary } from './texts';
import { formatDistance } from '../state/units';

class Memory implements KeyValueStore {
  m = new Map<string, string>();
  getItem = (k: string) => this.m.get(k) ?? null;
  setItem = (k: string, v: string) => void this.m.set(k, v);
  removeItem = (k: string) => void this.m.delete(k);
}

const gate = (group: number, over: Partial<RaceGate> = {}): RaceGate => ({
  group,
  name: '',
  enforced: true,
  display: 'gate',
  side: 'port',
  from: { lat: 10, lon: -20 },
  to: { lat: 10.2, lon: -20 },
  rhumb: false,
  ...over,
});

export const race = (over: Partial<Race> = {}): Race => ({
  id: '779_1',
  name: 'Défi',
  state: 'running',
  start: { lat: 47, lon: -3, time: '2026-09-27T12:00:00Z' },
  finish: { lat: 16, lon: -61, radiusNm: 0 },
  end: null,
  boats: ['imoca'],
  missing: [],
  waypoints: [],
  gates: [],
  course: [],
  zones: [],
  zonesFrom: 'game',
  zonesUpdated: null,
  courseNm: 3500,
  windGrid: null,
  ...over,
});

const when = (ms: number) => new Date(ms).toISOString().slice(11, 16);

beforeEach(() => setStorage(new Memory()));

describe('race aliases', () => {
  it.each([
    ['defi-azimut-2026', '779_1'],
    ['warm-up-alpina-2026', '848_1'],
    ['779_1', '779_1'],
    ['constructor', 'constructor'],
  ])('%s reads as %s', (id, key) => expect(raceKey(id)).toBe(key));

  it('a stored old id selects the renamed race, and its passed gates and counts are the same', () => {
    expect(findRace([race({ id: '848_1' }), race()], 'defi-azimut-2026')?.id).toBe('779_1');
    writePassed('defi-azimut-2026', new Set([3, 1, 3]));
    expect([...readPassed('779_1')]).toEqual([1, 3]);
    writeCounts('779_1', [1, 0, 2]);
    expect(readCounts('defi-azimut-2026')).toEqual([1, 0, 2]);
  });
});

describe('a race the game sails that the list lacks', () => {
  const list = { races: [race()], list: { saved: null, error: null } } as unknown as RacesAnswer;
  const sailing = (race: unknown) => ({ on: true, boat: { lat: 49, lon: -6, race } });
  it.each([
    ['a race of the list', sailing('779_1'), list, null],
    ['its old id', sailing('defi-azimut-2026'), list, null],
    ['a race the list lacks', sailing('850_1'), list, '850_1'],
    ['the list not come yet', sailing('850_1'), null, null],
    ['no race named', sailing(null), list, null],
    ['no boat', { on: false, why: 'quiet' }, list, null],
  ])('%s', (_, boat, answer, want) => expect(unknownGameRace(boat, answer)).toBe(want));
});

describe('race map data', () => {
  const across = race({ start: { lat: -35, lon: 175, time: null }, finish: { lat: -30, lon: -175, radiusNm: 0 }, waypoints: [{ lat: -33, lon: 179, name: '' }] });

  it('draws a course across ±180 without a jump, by great circles of 60 nm at most', () => {
    const line = courseLine(across)!;
    expect(line[0][0]).toBe(175);
    expect(line[line.length - 1][0]).toBeCloseTo(185, 6);
    for (let i = 1; i < line.length; i++) {
      expect(Math.abs(line[i][0] - line[i - 1][0])).toBeLessThan(2);
      expect(distanceNm({ lon: line[i - 1][0], lat: line[i - 1][1] }, { lon: line[i][0], lat: line[i][1] })).toBeLessThanOrEqual(60.001);
    }
  });

  it('unwraps the race\'s own course point to point', () => {
    const line = courseLine(race({ course: [{ lat: 0, lon: 179 }, { lat: 0, lon: -179 }, { lat: 1, lon: -178 }] }));
    expect(line).toEqual([[179, 0], [181, 0], [182, 1]]);
  });

  it('draws no course when every leg is empty', () => {
    expect(courseLine(race({ finish: { lat: 47, lon: -3, radiusNm: 0 } }))).toBeNull();
  });

  it('fits the box on the start\'s side and grows it until its larger side is 3°', () => {
    const [w, s, e, n] = fitBox(across);
    expect([w, e]).toEqual([175, 185]);
    expect([s, n]).toEqual([-35, -30]);
    const small = fitBox(race({ start: { lat: 10, lon: 10, time: null }, finish: { lat: 10.5, lon: 11, radiusNm: 0 } }));
    expect(small.map((v) => +v.toFixed(6))).toEqual([9, 9, 12, 11.5]);
  });

  it.each([
    ['every panel closed', { main: null, toolbar: null, dock: null, side: null }, { left: 60, top: 30, bottom: 60, right: 70 }],
    ['the panels open', { main: { left: 8, top: 60, right: 400, bottom: 700 }, toolbar: { left: 8, top: 8, right: 900, bottom: 48 }, dock: { left: 8, top: 900, right: 500, bottom: 990 }, side: { left: 1500, top: 0, right: 1920, bottom: 1000 } }, { left: 430, top: 78, bottom: 130, right: 450 }],
    ['a wide main panel is capped', { main: { left: 0, top: 0, right: 1500, bottom: 10 }, toolbar: { left: 0, top: 0, right: 10, bottom: 500 }, dock: { left: 0, top: 100, right: 1, bottom: 1000 }, side: { left: 100, top: 0, right: 1, bottom: 1 } }, { left: 864, top: 350, bottom: 400, right: 864 }],
  ])('margins: %s', (_, panels, want) => expect(fitMargins({ w: 1920, h: 1000 }, panels)).toEqual(want));

  it.each([
    [10, 8],
    [6, 5.6],
  ])('a fit of zoom %d eases to %d', (fit, zoom) => expect(fitZoom(fit)).toBeCloseTo(zoom, 9));

  it('keeps zones of 3 points or more, closed and unwrapped to their first point', () => {
    const r = race({ zones: [{ name: 'ice', points: [{ lat: 0, lon: 179 }, { lat: 1, lon: -179 }, { lat: -1, lon: -179.5 }] }, { name: 'two', points: [{ lat: 0, lon: 0 }, { lat: 1, lon: 1 }] }] });
    const zones = raceMapData(r, new Set(), { when }).features.filter((f) => f.properties.kind === 'zone');
    expect(zones.map((z) => z.geometry.coordinates)).toEqual([[[[179, 0], [181, 1], [180.5, -1], [179, 0]]]]);
  });

  it('draws the finish circle with 65 points at its radius', () => {
    const f = raceMapData(race({ finish: { lat: 16, lon: -61, radiusNm: 5 } }), new Set(), { when }).features.find((x) => x.properties.kind === 'finish-circle')!;
    const ring = f.geometry.coordinates as [number, number][];
    expect(ring).toHaveLength(65);
    for (const [lon, lat] of ring) expect(distanceNm({ lat: 16, lon: -61 }, { lat, lon })).toBeCloseTo(5, 6);
  });

  it('draws one line for groups 2 and 5 on the same ends, named by the first not passed', () => {
    const gates = [gate(2, { name: 'Ouessant' }), gate(5, { name: 'Finisterre', from: { lat: 10.2, lon: -20 }, to: { lat: 10, lon: -20 } }), gate(3, { from: { lat: 5, lon: 5 }, to: { lat: 5, lon: 6 } })];
    const at = (passed: number[]) => gateLines(gates, new Set(passed)).find((l) => l.groups.includes(2))!;
    expect(gateLines(gates, new Set())).toHaveLength(2);
    expect(at([])).toMatchObject({ groups: [2, 5], group: 2, name: 'Ouessant', passed: false, kind: 'gate' });
    expect(at([2])).toMatchObject({ group: 5, name: 'Finisterre', passed: false });
    expect(at([2, 5])).toMatchObject({ passed: true });
  });

  it.each([
    ['an enforced group shown as a buoy', [gate(1, { display: 'buoy' })], ['gate']],
    ['an enforced group not shown', [gate(1, { display: 'none' })], ['gate-hidden']],
    ['a gate of no enforced group', [gate(1, { enforced: false, display: 'none' })], ['gate-off']],
    ['an unenforced gate of an enforced group, not a gate', [gate(1, { display: 'none' }), gate(1, { enforced: false, display: 'buoy', from: { lat: 3, lon: 3 } })], ['gate-hidden']],
    ['the same ends as a rhumb line', [gate(1), gate(1, { rhumb: true })], ['gate', 'gate']],
  ])('kinds: %s', (_, gates, kinds) => expect(gateLines(gates, new Set()).map((l) => l.kind)).toEqual(kinds));

  it('labels the start with the finish when they are 0.3 nm apart, and no finish', () => {
    const r = race({ finish: { lat: 47 + 0.3 / 60, lon: -3, radiusNm: 0 } });
    const labels = raceMapData(r, new Set(), { when }).features.filter((f) => f.properties.kind === 'label').map((f) => f.properties.label);
    expect(labels).toEqual(['start · finish · 12:00']);
  });

  it('labels marks, gates by side and passed, and the finish', () => {
    const r = race({
      waypoints: [{ lat: 1, lon: 1, name: '' }, { lat: 2, lon: 2, name: 'Fastnet' }],
      gates: [gate(1, { name: 'A' }), gate(2, { name: 'B', side: 'starboard', from: { lat: 3, lon: 3 } }), gate(3, { side: 'any', from: { lat: 4, lon: 4 } }), gate(4, { enforced: false, name: 'C', from: { lat: 6, lon: 6 } })],
    });
    const labels = raceMapData(r, new Set([2]), { when }).features.filter((f) => f.properties.kind === 'label').map((f) => [f.properties.role, f.properties.label]);
    expect(labels).toEqual([
      ['start', 'start · 12:00'],
      ['mark', 'mark 1'],
      ['mark', 'Fastnet'],
      ['gate', 'A · to port'],
      ['gate-passed', 'B · passed'],
      ['gate', 'gate 3'],
      ['gate-dim', 'C'],
      ['finish', 'finish'],
    ]);
  });

  it('takes a click within 4 px of a gate line, 10 on a coarse pointer', () => {
    const line = gateLines([gate(1)], new Set())[0];
    const lines = [{ line, px: [{ x: 0, y: 0 }, { x: 100, y: 0 }] }];
    expect(gateAt(lines, { x: 50, y: 4 }, false)).toBe(line);
    expect(gateAt(lines, { x: 50, y: 5 }, false)).toBeNull();
    expect(gateAt(lines, { x: 108, y: 0 }, true)).toBe(line);
    expect(gateAt(lines, { x: 111, y: 0 }, true)).toBeNull();
  });
});

describe('picking a race', () => {
  const gates = [gate(2, { from: { lat: 2, lon: 2 } }), gate(1, { from: { lat: 1, lon: 1 } }), gate(1, { enforced: false, from: { lat: 9, lon: 9 } })];

  it('sets the gates as the via list, the finish as the destination, and an upcoming start', () => {
    writePassed('779_1', new Set([1]));
    const c = raceSetup({ via: [{ lat: 5, lon: 5 }] }, race({ gates, state: 'upcoming' }));
    expect(c.via).toEqual([
      { lat: 1, lon: 1, gate: 1, passed: true },
      { lat: 2, lon: 2, gate: 2 },
    ]);
    expect(c).toMatchObject({ race: '779_1', dest: { lat: 16, lon: -61 }, destAfter: null, from: { lat: 47, lon: -3 }, dep: Date.parse('2026-09-27T12:00:00Z') });
    expect(raceSetup({ via: [] }, race())).not.toHaveProperty('from');
  });

  it('takes the plain waypoints of a race without gates, and none drops the gates only', () => {
    expect(raceSetup({ via: [] }, race({ waypoints: [{ lat: 3, lon: 4, name: 'x' }] })).via).toEqual([{ lat: 3, lon: 4 }]);
    expect(raceSetup({ via: [{ lat: 1, lon: 1, gate: 1 }, { lat: 5, lon: 5 }] }, null)).toEqual({ race: null, via: [{ lat: 5, lon: 5 }] });
  });

  const answer = (races: Race[], saved: string | null = 'x', error: string | null = null) => ({ races, list: { saved, error } }) as never;
  it.each([
    ['the picked race is listed', answer([race()]), '779_1', false, false, 'no'],
    ['the picked race is gone', answer([race()]), 'gone', false, false, 'open'],
    ['none picked, never chosen none', answer([race()]), null, false, false, 'open'],
    ['none chosen before', answer([race()]), null, true, false, 'no'],
    ['an empty list not saved yet', answer([], null), null, false, false, 'ask-again'],
    ['an empty list asked again', answer([], null), null, false, true, 'open'],
    ['an empty list with an error', answer([], null, 'down'), null, true, false, 'no'],
  ])('opens by itself: %s', (_, a, picked, none, again, want) => expect(autoOpen(a, picked, none, again)).toBe(want));

  it.each([
    ['nothing set', null, [], true],
    ['only gates', null, [{ lat: 1, lon: 1, gate: 1 }], true],
    ['a waypoint', null, [{ lat: 1, lon: 1 }], false],
    ['a destination', { lat: 0, lon: 0 }, [], false],
  ])('the first list applies the race silently: %s', (_, dest, via, applies) => {
    expect(appliesSilently({ race: 'defi-azimut-2026', dest, via }, [race()]) !== null).toBe(applies);
  });
});

describe('race texts', () => {
  const names = { name: (id: string) => ({ imoca: 'IMOCA 60', class40: 'Class 40' })[id] ?? id };
  it.each([
    ['running without an end', race(), 'started 12:00', 'Défi: sail it on the IMOCA 60'],
    ['running with an end', race({ end: '2026-10-01T08:00:00Z' }), 'ends 08:00', 'Défi: sail it on the IMOCA 60'],
    ['finished', race({ state: 'finished', end: '2026-10-01T08:00:00Z' }), 'ended 08:00', 'Défi: sail it on the IMOCA 60'],
    ['upcoming, two boats', race({ state: 'upcoming', boats: ['imoca', 'class40'] }), 'starts 12:00', 'Défi: sail it on the IMOCA 60 or Class 40'],
  ])('a card: %s', (_, r, when, title) => {
    const c = raceCard(r, names, (ms) => new Date(ms).toISOString().slice(11, 16));
    expect([c.when, c.title, c.pickable]).toEqual([when, title, true]);
  });

  it('a race whose boats are all missing cannot be picked', () => {
    const c = raceCard(race({ boats: ['mini'], missing: ['mini'], gates: [gate(1), gate(2)] }), names, () => '');
    expect(c).toMatchObject({ boats: 'boat not in the rules', gates: ' · 2 gates', title: 'Défi: its boat is not in the rules (mini)', pickable: false });
  });

  it.each([
    ['through gates', race({ gates: [gate(1)], courseNm: 1234.5 }), `started 12:00 · a course of ${formatDistance(1234.5, 'nm')}, through 1 gate`],
    ['by waypoints, zones unknown', race({ waypoints: [{ lat: 1, lon: 1, name: '' }, { lat: 2, lon: 2, name: '' }], zonesFrom: null }), `started 12:00 · a course of ${formatDistance(3500, 'nm')}, by 2 waypoints · zones not known yet`],
    ['a loop, finished, a boat missing', race({ state: 'finished', courseNm: 0.4, missing: ['mini'] }), 'finished · started 12:00 · finishes where it starts · not in the rules: mini'],
  ])('the race line: %s', (_, r, line) => expect(raceSummary(r, { distance: 'nm' }, (ms) => new Date(ms).toISOString().slice(11, 16))).toBe(line));
});
