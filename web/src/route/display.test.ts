import { describe, expect, it } from 'vitest';
import { alongRadius, stateAt, thinIsochrones } from './display';
import type { Isochrone, RoutePoint } from './answer';

const pt = (t: number, over: Partial<RoutePoint>): RoutePoint => ({ t: new Date(t).toISOString(), lat: 0, lon: 0, heading: 90, twa: 100, steer: 'twa', tack: 'port', sail: 1, speed: 10, foils: 0.5, twd: 0, tws: 10, maneuvers: [], charged: 0, penalty: 0, stamina: 100, ...over });

describe('the state at a time', () => {
  const H = 3600_000;
  const pts = [pt(0, { twd: 350, lat: 0, lon: 0, tws: 10, stamina: 100, penalty: 100, charged: 200 }), pt(H, { twd: 10, lat: 1, lon: 2, tws: 20, stamina: 80, sail: 5 })];
  const times = [0, H];
  it.each([
    ['halfway, TWD the short way', H / 2, { twd: 0, lat: 0.5, lon: 1, tws: 15, stamina: 90, sail: 1, penalty: 0 }],
    ['100 s in, the penalty counting down', 100_000, { penalty: 200 }],
    ['at the start', 0, { twd: 350, penalty: 300 }],
    ['at the end, inclusive', H, { twd: 10, sail: 5, lat: 1 }],
  ])('%s', (_, t, want) => {
    const s = stateAt(pts, times, t)!;
    for (const [k, v] of Object.entries(want)) expect(s[k as keyof typeof s]).toBeCloseTo(v as number, 9);
  });
  it('none before the start or after the end', () => {
    expect(stateAt(pts, times, -1)).toBeNull();
    expect(stateAt(pts, times, H + 1)).toBeNull();
  });
});

describe('along the route', () => {
  it.each([
    [100, 57.735],
    [10, 20],
    [1000, 240],
  ])('a front %d nm out keeps %d nm', (d, r) => expect(alongRadius(d)).toBeCloseTo(r, 3));
});

// Arcs of points around the start (0, 0) at radius r nm, every `step` degrees of bearing.
function arc(hours: number, r: number, step: number, from = -60, to = 60): Isochrone {
  const line: [number, number][] = [];
  for (let a = from; a <= to; a += step) line.push([(r / 60) * Math.sin((a * Math.PI) / 180), (r / 60) * Math.cos((a * Math.PI) / 180)]);
  return { t: new Date(Date.UTC(2026, 8, 29, 0) + hours * 3600_000).toISOString(), hours, lines: [line] };
}

describe('isochrone thinning', () => {
  const start = { lat: 0, lon: 0 };
  it('keeps fronts that are well apart whole', () => {
    const out = thinIsochrones([arc(1, 10, 2), arc(2, 20, 2)], start);
    expect(out.map((f) => f.lines.map((l) => l.length))).toEqual([[61], [61]]);
  });
  it('drops a front lying on the one before, and one within 1 nm of a front of the last 6 h', () => {
    const out = thinIsochrones([arc(1, 10, 2), arc(2, 10.2, 2), arc(3, 30, 2), arc(4, 10.7, 2)], start);
    expect(out.map((f) => f.lines.length)).toEqual([1, 0, 1, 0]);
  });
  it('forgets fronts older than 6 h', () => {
    const out = thinIsochrones([arc(1, 10, 2), arc(2, 30, 2), arc(8, 10.7, 2)], start);
    expect(out[2].lines.map((l) => l.length)).toEqual([61]);
  });
  it('breaks a line at a gap wider than the limit', () => {
    const iso = arc(1, 50, 1);
    // take out bearings −5° … 5°: a gap of about 10 nm in a line of 0.87 nm steps (limit 5 nm)
    iso.lines[0] = iso.lines[0].filter((_, i) => i < 55 || i > 65);
    expect(thinIsochrones([iso], start)[0].lines.map((l) => l.length)).toEqual([55, 55]);
  });
  it('breaks a line where the distance from the start jumps', () => {
    // 3 nm apart (under the 5 nm gap limit) but straight out from the start
    const a = arc(1, 50, 1, -30, 0).lines[0];
    const b = arc(1, 53, 1, 0, 30).lines[0];
    const out = thinIsochrones([{ ...arc(1, 50, 1), lines: [[...a, ...b]] }], start);
    expect(out[0].lines.map((l) => l.length)).toEqual([31, 31]);
  });
});
