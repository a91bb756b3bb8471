import { afterEach, describe, expect, it } from 'vitest';
import { byHandWarning, dayHover, elapsedForm, markLanes, nightLine, noteText, orderRows, penaltyFactor, penaltyForm, programCost, programmeFrom, programmeText, pickerEntry, programRows, runText, sampleTimes, settingsLine, spanForm, speedSteps, standInLine, windScale, type ProgramAnswer } from './open-route';
import type { RoutePoint } from '../search/answer';
import { DEFAULT_ROUTER } from '../../state/setup';
import { setMessages } from '../../state/messages';
import fr from '../../messages/fr.json';

const pt = (over: Partial<RoutePoint> = {}): RoutePoint => ({ t: '', lat: 0, lon: 0, heading: 90, twa: 100, steer: 'twa', tack: 'port', sail: 1, speed: 10, foils: 0, twd: 0, tws: 10, maneuvers: [], charged: 0, penalty: 0, stamina: 100, ...over });

describe('display forms', () => {
  it.each([
    [52 + 5 / 60, '2 d 4 h 05 min'],
    [52, '2 d 4 h'],
    [4 + 5 / 60, '4 h 05 min'],
    [0.2 / 60, '0 h 00 min'],
  ])('span %d h', (h, text) => expect(spanForm(h)).toBe(text));
  it.each([
    [(5 * 60 + 7) * 60_000, '+5:07'],
    [(26 * 60 + 7) * 60_000, '+1d02:07'],
  ])('elapsed %d ms', (ms, text) => expect(elapsedForm(ms)).toBe(text));
  it.each([
    [45, '+0:45'],
    [3723, '+1:02:03'],
  ])('penalty of %d s', (s, text) => expect(penaltyForm(s)).toBe(text));
});

describe('the orders table', () => {
  it('shows only the start and the end of a route on one order, plus its vias', () => {
    const same = Array.from({ length: 6 }, () => pt());
    expect(orderRows(same, new Set())).toEqual([0, 5]);
    expect(orderRows(same, new Set([3]))).toEqual([0, 3, 5]);
  });
  it('shows each change of steer, locked value or sail, and maneuvers of points without a steer', () => {
    const pts = [pt(), pt({ twa: 110 }), pt({ twa: 110 }), pt({ twa: 110, sail: 5 }), pt({ steer: 'heading', heading: 200 }), pt({ steer: 'heading', heading: 200 }), pt({ steer: undefined as never, maneuvers: ['gybe'] }), pt({ steer: undefined as never }), pt()];
    expect(orderRows(pts, new Set())).toEqual([0, 1, 3, 4, 6, 8]);
  });
  it('notes marks, maneuvers, the end and the penalty added', () => {
    expect(noteText(pt({ maneuvers: ['tack', 'sailChange'], charged: 45 }), 'via 1', false, true)).toBe('via 1 · tack, sail +0:45');
    expect(noteText(pt(), null, true, false)).toBe('end');
    expect(noteText(pt({ charged: 3723, maneuvers: ['gybe'] }), null, true, true)).toBe('gybe · arrival +1:02:03');
    expect(noteText(pt(), null, false, true)).toBeNull();
  });
});

describe('the day chart speed line', () => {
  const H = 3600_000;
  const pts = [pt({ speed: 10, charged: 1800 }), pt({ speed: 12 }), pt({ speed: 12 })];
  const times = [0, H, 2 * H];
  it.each([
    ['a boat of 80/60, pro winches', 'w', { pro: 0.8, std: 0.6 }, 8],
    ['a boat of 80/60, no winches', 'f', { pro: 0.8, std: 0.6 }, 6],
    ['a boat without ratios, pro winches', 'w', undefined, 7],
    ['a boat without ratios, no winches', '', {}, 5],
  ])('%s', (_, options, ratio, slowed) => {
    const steps = speedSteps(pts, times, options, ratio, 0, 2 * H);
    expect(steps.map((s) => [s.from / 60_000, s.to / 60_000, s.speed, s.penalty])).toEqual([
      [0, 30, slowed, true],
      [30, 60, 10, false],
      [60, 120, 12, false],
    ]);
  });
  it('the factor falls back only when the boat gives none', () => {
    expect(penaltyFactor('w', { std: 0.6 })).toBe(0.7);
    expect(penaltyFactor('', { std: 0 })).toBe(0);
  });
});

describe('the programme', () => {
  it.each([
    [{ programmed: 9, hours: 24, tolerance: 0, fits: true }, '9 programmed points over 24 h, one per order: what you enter is the route itself'],
    [{ programmed: 1, hours: 6, tolerance: 3, fits: false, until: 'x' }, "1 programmed point over 6 h, each order within ±3° of the route's; the pack holds until X, the route's own steps after"],
  ])('%j', (a, text) => expect(programmeText(a, (s) => s.toUpperCase())).toBe(text));
  it('takes the shown time floored, clamped, and sent only past the first minute', () => {
    const start = Date.parse('2026-09-29T12:00:00Z');
    expect(programmeFrom(start + 30_500, start, start + 3600_000)).toEqual({ at: start, send: false });
    expect(programmeFrom(start - 1, start, start + 3600_000)).toEqual({ at: start, send: false });
    expect(programmeFrom(start + 125_000, start, start + 3600_000)).toEqual({ at: start + 120_000, send: true });
    expect(programmeFrom(start + 7200_000, start, start + 3600_000).at).toBe(start + 3600_000);
  });
});

describe('the programme table and its cost', () => {
  const point = (t: string, over = {}) => ({ t, steer: 'twa' as const, heading: 212.4, twa: -43.6, tack: 'port' as const, sail: 5, maneuvers: [] as string[], ...over });
  const answer = (over: Partial<ProgramAnswer> = {}): ProgramAnswer => ({
    programmed: 2,
    hours: 24,
    tolerance: 0,
    fits: true,
    until: '2026-09-30T12:00:00Z',
    autosail: false,
    points: [point('2026-09-29T12:00:30Z'), point('2026-09-29T15:10:00Z', { steer: 'heading', tack: 'starboard', twa: 50, maneuvers: ['tack', 'sailChange'] })],
    hand: '2026-09-30T12:00:00Z',
    behind: 0.3,
    apart: 0.42,
    drift: 12.5,
    minutes: 4,
    ...over,
  });
  it.each([
    ['from the start', false, false, [['2026-09-29T12:00:00.000Z', 'TWA -44°', 'port', 5, 'set at the start'], ['2026-09-29T15:10:00.000Z', 'HDG 212°', 'stbd', 5, 'tack, sail']]],
    ['from a later time, on autosail', true, true, [['2026-09-29T12:00:00.000Z', 'TWA -44°', 'port', null, 'set now'], ['2026-09-29T15:10:00.000Z', 'HDG 212°', 'stbd', null, 'tack, sail']]],
  ])('rows %s', (_, given, autosail, want) => {
    expect(programRows(answer({ autosail }), given).map((r) => [new Date(r.t).toISOString(), r.order, r.side, r.sail, r.note])).toEqual(want);
  });
  const d = (nm: number) => `${nm < 10 ? nm.toFixed(1) : Math.round(nm)} nm`;
  it.each([
    [{}, 'at X it is 0.3 nm behind the route\'s full programme (0.4 nm from it), which is itself 13 nm from the route there. It arrives 4 min after it.'],
    [{ behind: 0.04, minutes: 0 }, 'at X it is level with the route\'s full programme (0.4 nm from it), which is itself 13 nm from the route there. It arrives in the same minute as it.'],
    [{ behind: -2.5, minutes: -3 }, 'at X it is 2.5 nm ahead of the route\'s full programme (0.4 nm from it), which is itself 13 nm from the route there. It arrives 3 min before it.'],
    [{ minutes: null }, 'at X it is 0.3 nm behind the route\'s full programme (0.4 nm from it), which is itself 13 nm from the route there.'],
  ])('cost %j', (over, tail) => expect(programCost(answer(over), () => 'X', d)).toBe(`Sailed at the game's minute, ${tail}`));
  it('says the pack holds only when it does not fit', () => {
    expect(programmeText(answer({ tolerance: 2.5, fits: false }), () => 'Wed 12:00')).toBe("2 programmed points over 24 h, each order within ±2.5° of the route's; the pack holds until Wed 12:00, the route's own steps after");
  });
});

describe('the day chart rows', () => {
  it.each([
    [0, 10],
    [10, 10],
    [10.2, 20],
    [37, 40],
  ])('wind scale for %d kt tops at %d', (max, top) => expect(windScale(max)).toBe(top));
  it('puts a maneuver mark under 15 px after the one before on the second lane', () => {
    expect(markLanes([0, 10, 14.9, 15, 40, 54])).toEqual([0, 1, 1, 0, 0, 1]);
  });
  it('samples every 10 minutes and at every point', () => {
    const m = 60_000;
    expect(sampleTimes([0, 7 * m, 25 * m], 3 * m, 31 * m).map((t) => t / m)).toEqual([3, 7, 10, 20, 25, 30, 31]);
  });
});

describe('the run text', () => {
  const clock = (ms: number) => new Date(ms).toISOString().slice(11, 16);
  it.each([
    [{ cycle: '2026-09-29T06:00:00Z' }, 'GFS 2026-09-29 06Z'],
    [
      {
        cycle: '2026-09-29T06:00:00Z',
        segments: [
          { cycle: '2026-09-29T06:00:00Z', from: null },
          { cycle: '2026-09-29T12:00:00Z', from: '2026-09-29T17:00:00Z' },
          { cycle: '2026-09-29T12:00:00Z', from: '2026-09-29T20:00:00Z' },
          { cycle: '2026-09-29T18:00:00Z', from: '2026-09-29T23:00:00Z' },
        ],
      },
      'GFS 2026-09-29 06Z, 12Z from 17:00, 18Z from 23:00',
    ],
    [null, 'GFS'],
  ])('%j', (run, text) => expect(runText('GFS', run, clock)).toBe(text));
});

describe('the night line', () => {
  const fmt = { clock: (ms: number) => new Date(ms).toISOString().slice(11, 16), dist: (nm: number) => `${Math.round(nm)} nm` };
  const night = (cost: object | undefined, orders: number | string = 2) => ({ windows: [{ from: '2026-09-29T21:00:00Z', to: '2026-09-30T06:00:00Z' }], orders, ordersInside: 3, sailChangesInside: 1, cost });
  it.each([
    ['no comparison', undefined, 2, '☾ 21:00–06:00'],
    ['both arrive, later', { minutes: 95 }, 2, '☾ 21:00–06:00 · the night costs 1 h 35 min'],
    ['both arrive, sooner', { minutes: -30 }, 2, "☾ 21:00–06:00 · the route with the night came out 0 h 30 min faster: the search's own luck, not a gain"],
    ['both arrive, the same', { minutes: 0.5 }, 2, '☾ 21:00–06:00 · the night costs nothing here'],
    ['only by hand it arrives', { arrives: false, arrivesByHand: true }, 2, '☾ 21:00–06:00 · with the night this route does not get there: it ends 42 nm short of where it would with you at the helm — try a night with more orders'],
    ['only by hand, any orders', { arrives: false, arrivesByHand: true }, 'any', '☾ 21:00–06:00 · with the night this route does not get there: it ends 42 nm short of where it would with you at the helm'],
    ['neither arrives', { toGo: 12.4 }, 2, '☾ 21:00–06:00 · the night leaves it 12 nm further from the finish'],
  ])('%s', (_, cost, orders, text) => expect(nightLine(night(cost, orders), 42, fmt)?.text).toBe(text));
  it('counts what is left inside the nights in its title, and is absent without nights', () => {
    expect(nightLine(night(undefined), 0, fmt)?.title).toBe('3 orders left programmed in the nights, 1 sail changes there');
    expect(nightLine(undefined, 0, fmt)).toBeNull();
  });
});

describe('the water a route to a destination on land ends in', () => {
  const fmt = { position: (p: { lat: number; lon: number }) => `${p.lat}/${p.lon}`, dist: (nm: number) => `${nm} NM` };
  const inland = { destStandIn: { lat: 45.00625, lon: -8.01875 }, destStandInDistance: 40.8 };
  afterEach(() => setMessages('en', {}));
  it.each([
    ['arrived there', { status: 'arrived', ...inland }, 'the destination is on land: the route ends in the nearest water, 45.00625/-8.01875, 40.8 NM from it'],
    ['short of it', { status: 'lengthReached', ...inland }, 'the destination is on land: the route heads for the nearest water, 45.00625/-8.01875, 40.8 NM from it'],
    ['a destination at sea', { status: 'arrived' }, null],
    ['a position without its distance', { status: 'arrived', destStandIn: inland.destStandIn }, null],
    ['a position that is not one', { status: 'arrived', destStandIn: { lat: null, lon: -8 }, destStandInDistance: 3 }, null],
  ])('%s', (_, answer, text) => expect(standInLine(answer as never, fmt)).toBe(text));
  it('reads in the page language', () => {
    setMessages('fr', fr);
    expect(standInLine({ status: 'arrived', ...inland }, fmt)).toBe('la destination est à terre : la route finit dans l’eau la plus proche, 45.00625/-8.01875, à 40.8 NM d’elle');
  });
});

describe('the route tab\u2019s settings line', () => {
  const plain = { ...DEFAULT_ROUTER, sail: 'auto', tack: 'auto' as const };
  // the wind as the route's answer names it: "game" for the game's wind over several runs
  it.each([
    ['the defaults', {}, 'game', 'steps 10 min → 1 h · search box 20° · resolution L (6000 sectors) · stamina on · boat config auto / auto'],
    // a preset's tiers read as its label, custom tiers spelt out
    ['custom tiers, pieces of 20 min, hourly GFS', { steps: '10m@6h,20m@30h,1h', substep: 20, windStep: 1 }, 'game', "steps 10 min to 6 h, 20 min to 30 h, then 1 h · steps sailed in pieces of 20 min · GFS's hourly steps · search box 20° · resolution L (6000 sectors) · stamina on · boat config auto / auto"],
    ['no box, XL, the night, stamina off, a set sail and tack, from the map', { box: 180, resolution: 'xl', night: { from: 1380, to: 420, orders: 1 }, staminaOff: true, sail: 'code0', tack: 'port', fromHere: true }, 'game', 'steps 10 min → 1 h · search box 180° · resolution XL (12000 sectors) · night 23:00–07:00, 1 order · stamina off · boat config Code 0 / port · from a point of the map'],
    ['a night with any orders', { night: { from: 1320, to: 360, orders: 'any' } }, 'game', 'steps 10 min → 1 h · search box 20° · resolution L (6000 sectors) · night 22:00–06:00, any orders · stamina on · boat config auto / auto'],
    // one run read whole: another model's route
    ['one run whole, with the night', { night: { from: 1320, to: 360, orders: 2 } }, 'newest', 'steps 10 min → 1 h · search box 20° · resolution L (6000 sectors) · wind: the newest run whole · night 22:00–06:00, 2 orders · stamina on · boat config auto / auto'],
    ['an answer without a run', {}, undefined, 'steps 10 min → 1 h · search box 20° · resolution L (6000 sectors) · stamina on · boat config auto / auto'],
  ] as const)('%s', (_, change, wind, want) => {
    expect(settingsLine({ ...plain, ...change } as Parameters<typeof settingsLine>[0], wind)).toBe(want);
  });
});

describe('the drawn-routes picker', () => {
  const shown = (ms: number) => new Date(ms).toISOString().slice(11, 16);
  it.each([
    [{ marked: true, start: '2026-09-29T15:40:00Z', hours: 52 + 5 / 60, status: 'arrived', name: 'north' }, '★ 15:40 · 2 d 4 h 05 min · north'],
    [{ marked: false, start: '2026-09-29T15:40:00Z', hours: 4, status: 'stopped', name: '' }, '15:40 · 4 h 00 min (not reached)'],
  ])('%j', (r, want) => expect(pickerEntry(r, shown)).toBe(want));
});

describe('the day chart\u2019s cross-hair', () => {
  const fmt = { time: (ms: number) => new Date(ms).toISOString().slice(11, 16), speed: (kt: number) => `${kt.toFixed(1)} kt` };
  const st = { t: Date.parse('2026-09-29T15:40:00Z'), twd: 359.6, tws: 14.25, twa: -47.4, tack: 'port' as const, sail: 5, speed: 12.34, foils: 0.4, stamina: 87.6 };
  it.each([
    ['a plain moment', st, null, false, ['15:40', 'wind 14.3 kt from 000°', 'TWA -47° port · Code 0', '12.3 kt · foils 40 % · stamina 88']],
    // a mark: its maneuvers, the penalty time it adds, the stamina before and after
    [
      'on a tack and sail change, in its penalty span, no foils',
      { ...st, twa: 52, tack: 'starboard' as const, foils: 0.004 },
      { at: pt({ maneuvers: ['tack', 'sailChange'], charged: 150, stamina: 100 }), next: pt({ stamina: 81.6 }) },
      true,
      ['15:40', 'tack, sail · 2 min 30 s · stamina 100 → 82', 'wind 14.3 kt from 000°', 'TWA +52° stbd · Code 0', '12.3 kt (penalty) · stamina 88'],
    ],
    ['a mark on the last point', st, { at: pt({ maneuvers: ['gybe'], charged: 59.6 }), next: null }, false, ['15:40', 'gybe · 1 min 0 s', 'wind 14.3 kt from 000°', 'TWA -47° port · Code 0', '12.3 kt · foils 40 % · stamina 88']],
  ] as const)('%s', (_, s, mark, penalty, want) => {
    expect(dayHover(s, mark as Parameters<typeof dayHover>[1], penalty, fmt)).toEqual(want);
  });
});

describe('the sail changes to make by hand', () => {
  it.each([
    ['routed on autosail, the game boat without it', 'lhfa', { autosail: false }, 3, '⚠ 3 sail changes to make by hand: autosail is off in the game'],
    ['one change', 'a', { autosail: false }, 1, '⚠ 1 sail change to make by hand: autosail is off in the game'],
    ['the game boat on autosail too', 'lhfa', { autosail: true }, 3, null],
    ['no game boat followed', 'lhfa', null, 3, null],
    ['routed without autosail', 'lhf', { autosail: false }, 3, null],
    ['no sail change', 'lhfa', { autosail: false }, 0, null],
  ] as const)('%s', (_, options, followed, changes, want) => expect(byHandWarning(options, followed, changes)).toBe(want));
});
