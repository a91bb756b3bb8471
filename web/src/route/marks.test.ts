import { describe, expect, it } from 'vitest';
import type { RouteAnswer, RoutePoint } from './answer';
import { pointTimes } from './display';
import { newWeatherMarks, routerPins } from './marks';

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
});
