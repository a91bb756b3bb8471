import { describe, expect, it } from 'vitest';
import type { RouteAnswer, RoutePoint } from '../search/answer';
import { pointTimes } from '../search/display';
import { newWeatherMarks, otherBoats, routerPins } from './marks';
import type { RouteRecord } from '../../state/routing';

const H = 3600_000;
const T0 = Date.parse('2026-09-29T06:00:00Z');
const iso = (ms: number) => new Date(ms).toISOString();
const pt = (h: number, heading = 90): RoutePoint => ({ t: iso(T0 + h * H), lat: 45, lon: -10 + h / 10, heading, twa: 100, steer: 'twa', tack: 'port', sail: 1, speed: 10, foils: 0, twd: 0, tws: 10, maneuvers: [], charged: 0, penalty: 0, stamina: 100 });

// A route of 24 hourly points from 06Z on the 00Z run, the 06Z run taking over at 11:00.
const route = (run: RouteAnswer['run'], hours = 24): Pick<RouteAnswer, 'points' | 'run'> => ({ points: Array.from({ length: hours + 1 }, (_, h) => pt(h, h < 12 ? 90 : 200)), run });
const segmented = { model: 'gfs', cycle: '2026-09-29T00:00:00Z', segments: [{ cycle: '2026-09-29T00:00:00Z', from: null }, { cycle: '2026-09-29T06:00:00Z', from: '2026-09-29T11:00:00Z' }] };

describe('new-weather marks', () => {
  const at = (ms: number) => `${new Date(ms).getUTCDate()} ${String(new Date(ms).getUTCHours()).padStart(2, '0')}h`;
  it.each([
    // the 06Z run's switch (known), then 12Z, 18Z and 00Z of the 30th with 5 h of delay (still to come)
    ['a segmented GFS route, 5 h of delay', segmented, 5, 24, ['29 11h known 180', '29 17h next 180', '29 23h next 290', '30 05h next 290']],
    // the switch at 11:00 lies before a route that starts later is not drawn: here the route ends first
    ['a route over before the next run', segmented, 5, 4, []],
    // one run only: every 6 h after its cycle plus the delay, none at the start itself
    ['one run, no delay', { model: 'gfs', cycle: '2026-09-29T00:00:00Z' }, 0, 13, ['29 12h next 180', '29 18h next 290']],
    ['another model', { model: 'ecmwf-ifs', cycle: '2026-09-29T00:00:00Z' }, 5, 24, []],
    ['the delay not known', segmented, null, 24, []],
  ] as const)('%s', (_, run, delay, hours, want) => {
    const r = route(run as RouteAnswer['run'], hours);
    const marks = newWeatherMarks(r, pointTimes(r as RouteAnswer), delay);
    expect(marks.map((m) => `${at(m.t)} ${m.known ? 'known' : 'next'} ${m.rotation}`)).toEqual(want);
  });

  it('lies on the route where the run takes over', () => {
    const r = route(segmented);
    const [m] = newWeatherMarks(r, pointTimes(r as RouteAnswer), 5);
    expect(m.lon).toBeCloseTo(-10 + 5 / 10, 9);
    expect(m.lat).toBe(45);
  });
});

describe('the router pins', () => {
  const setup = {
    from: { lat: 46, lon: -4 },
    dest: { lat: 38, lon: -24 },
    via: [{ lat: 44, lon: -8 }, { lat: 43, lon: -10, gate: 1 }, { lat: 41, lon: -15 }],
    destAfter: null,
  };
  it.each([
    ['start, waypoints numbered as the notes number them (the gate counted, not drawn), destination', setup, null, ['from', 'via 1', 'via 3', 'dest']],
    ['the start is the followed boat\u2019s own position', setup, { lat: 46, lon: -4 }, ['via 1', 'via 3', 'dest']],
    ['the followed boat elsewhere', setup, { lat: 46.5, lon: -4 }, ['from', 'via 1', 'via 3', 'dest']],
    ['the user\u2019s own destination after a race waypoint', { ...setup, via: [], destAfter: 2 }, null, ['from', 'dest stop']],
    ['nothing set', { from: null, dest: null, via: [], destAfter: null }, null, []],
  ] as const)('%s', (_, s, fix, want) => {
    const pins = routerPins(s as Parameters<typeof routerPins>[0], fix);
    expect(pins.map((p) => [p.kind, p.label, p.stop ? 'stop' : ''].filter(Boolean).join(' '))).toEqual(want);
  });

  it.each([
    ['the destination refused: the last one taken has no pin', { from: false, dest: true }, ['from', 'via 1', 'via 3']],
    ['the start refused', { from: true, dest: false }, ['via 1', 'via 3', 'dest']],
    ['both refused: the waypoints stay', { from: true, dest: true }, ['via 1', 'via 3']],
  ])('%s', (_, refused, want) => {
    expect(routerPins(setup, null, refused).map((p) => [p.kind, p.label].filter(Boolean).join(' '))).toEqual(want);
  });
});

describe("the other drawn routes' boats", () => {
  // three routes of 24 hourly points from 06Z: a, b (another race) and c (starting 6 h later, turning at its 12th hour)
  const answerOf = (id: string) =>
    (({
      a: route(segmented),
      b: route(segmented),
      c: { points: Array.from({ length: 25 }, (_, h) => ({ ...pt(h + 6, h < 12 ? 90 : 200), lat: 44 })) },
    }) as unknown as Record<string, RouteAnswer>)[id];
  const rec = (id: string, color: string, race: string | null) => ({ id, color, setup: { race } }) as unknown as RouteRecord;
  const routes = [rec('a', '#4cc9f0', 'vendee'), rec('b', '#f72585', 'fastnet'), rec('c', '#ffd166', 'vendee'), rec('gone', '#fff', 'vendee')];
  it.each([
    ['the open route has none, the other race none, a route not started none', { drawn: ['a', 'b', 'c'], open: 'a' }, 3, []],
    ['each drawn route of the race, in its colour and heading, where it is at that time', { drawn: ['a', 'b', 'c'], open: null }, 20, ['a #4cc9f0 -8.000,45 200', 'c #ffd166 -8.000,44 200']],
    ['a route at its last point still has its boat', { drawn: ['a', 'c'], open: null }, 24, ['a #4cc9f0 -7.600,45 200', 'c #ffd166 -7.600,44 200']],
    ['after every end', { drawn: ['a', 'c'], open: null }, 30.5, []],
    ['a drawn route whose answer is not read', { drawn: ['gone', 'c'], open: null }, 9.5, ['c #ffd166 -9.050,44 90']],
  ] as const)('%s', (_, routing, hours, want) => {
    const boats = otherBoats({ ...routing, drawn: [...routing.drawn], routes }, 'vendee', answerOf, T0 + hours * H);
    expect(boats.map((b) => `${b.id} ${b.colour} ${b.lon.toFixed(3)},${b.lat} ${b.heading}`)).toEqual(want);
  });
});
