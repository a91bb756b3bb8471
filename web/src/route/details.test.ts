import { describe, expect, it } from 'vitest';
import { elapsedForm, noteText, orderRows, penaltyFactor, penaltyForm, programmeFrom, programmeText, spanForm, speedSteps } from './details';
import type { RoutePoint } from './answer';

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
    ['a boat of 80/60, pro winches', 'w', { pro: 80, std: 60 }, 8],
    ['a boat of 80/60, no winches', 'f', { pro: 80, std: 60 }, 6],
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
    expect(penaltyFactor('w', { std: 60 })).toBe(0.7);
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
