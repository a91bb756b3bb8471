import { afterEach, describe, expect, it, vi } from 'vitest';
import { isNight, sunAltitude } from './sun';
import { rainText, skyIcon, skyOf } from './sky';
import { gameWindAt, outsideNote, runAhead, signed, splitLabel, windDifference } from './wind';
import { insideBox, MAX_ROWS, tableRows, type TablePlace } from './table';
import { Debounced, Scheduled } from '../api/schedule';
import { t } from '../state/messages';

const at = (iso: string) => Date.parse(iso);

describe('the sun', () => {
  it.each([
    // at solar noon the altitude is 90° − |latitude − declination|
    ['Greenwich, June solstice noon', 51.4769, 0, '2024-06-21T12:02Z', 61.95],
    ['Sydney, December solstice noon', -33.87, 151.21, '2024-12-21T01:53Z', 79.57],
    ['the equator at the March equinox, noon', 0, 0, '2024-03-20T12:07Z', 89.85],
    ['the equator at the March equinox, sunrise', 0, 0, '2024-03-20T06:07Z', 0],
    ['the equator at the March equinox, midnight', 0, 0, '2024-03-20T00:07Z', -89.85],
    ['Svalbard, December noon', 78, 15, '2024-12-21T11:00Z', -11.44],
  ])('%s: %s°, %s° at %s is %s° high', (_, lat, lon, iso, alt) => {
    expect(Math.abs(sunAltitude(lat, lon, at(iso)) - alt)).toBeLessThan(0.5);
  });

  it.each([
    [0, 0, '2024-03-20T12:07Z', false],
    [0, 0, '2024-03-20T00:07Z', true],
    [78, 15, '2024-12-21T11:00Z', true], // the polar night at noon
    [0, 0, '2024-03-20T06:05Z', false], // the sun's rim up, its centre just below
  ])('night at %s, %s, %s: %s', (lat, lon, iso, night) => {
    expect(isNight(lat, lon, at(iso))).toBe(night);
  });
});

describe('the sky', () => {
  it.each([
    [0.1, 0.5, 10, 'snow'],
    [0.1, 0, 10, 'lightRain'],
    [0.99, null, null, 'lightRain'],
    [1, null, 95, 'rain'],
    [3.99, 0.4, 0, 'rain'],
    [4, 0, 0, 'heavyRain'],
    [0.09, 1, 10, 'clear'], // too little to fall: the clouds say
    [null, null, 19.9, 'clear'],
    [0, null, 20, 'partlyCloudy'],
    [0, null, 59.9, 'partlyCloudy'],
    [0, null, 60, 'cloudy'],
    [0, null, 89.9, 'cloudy'],
    [0, null, 90, 'overcast'],
    [null, null, null, null],
  ])('rain %s, snow %s, clouds %s: %s', (rain, snow, cloud, sky) => {
    expect(skyOf(rain, snow, cloud)).toBe(sky);
  });

  it('draws the clear and partly cloudy skies for the night', () => {
    expect(skyIcon('clear', true)).not.toBe(skyIcon('clear', false));
    expect(skyIcon('partlyCloudy', true)).not.toBe(skyIcon('partlyCloudy', false));
    expect(skyIcon('rain', true)).toBe(skyIcon('rain', false));
  });

  it.each([
    [0.04, null, 'none'],
    [0.05, null, '0.1 mm/h'],
    [9.94, 0, '9.9 mm/h'],
    [12.4, 0, '12 mm/h'],
    [2, 0.5, 'snow 2.0 mm/h'],
  ])('rain %s (snow %s) reads %s', (rain, snow, text) => {
    expect(rainText(rain, snow, t)).toBe(text);
  });
});

describe("the game's wind", () => {
  const boat = { lat: 45, lon: -10, heading: 200, twa: -50, tws: 14.2, calcTime: '2026-09-27T12:00:00Z' };
  const north = (nm: number) => ({ lat: 45 + nm / 60, lon: -10 });
  it.each([
    ['0.4 nm away, 20 min after', north(0.4), '2026-09-27T12:20Z', { tws: 14.2, twd: 150 }],
    ['0.6 nm away', north(0.6), '2026-09-27T12:20Z', null],
    ['31 min after', north(0), '2026-09-27T12:31Z', null],
    ['29 min before', north(0), '2026-09-27T11:31Z', { tws: 14.2, twd: 150 }],
  ])('%s', (_, place, iso, wind) => {
    const w = gameWindAt(boat, place, at(iso));
    expect(w && { tws: w.tws, twd: w.twd }).toEqual(wind);
  });

  it.each([
    [{ ...boat, twa: undefined }, null],
    [{ ...boat, heading: 350, twa: 40 }, 30], // (heading + TWA + 360) mod 360
    [{ ...boat, heading: 10, twa: -40 }, 330],
    [{ ...boat, calcTime: at('2026-09-27T12:00Z') }, 150], // a time in ms
  ])('%j → TWD %s', (b, twd) => {
    expect(gameWindAt(b, north(0), at('2026-09-27T12:00Z'))?.twd ?? null).toBe(twd);
  });

  it.each([
    [{ speedKt: 15, direction: 355 }, { tws: 14, twd: 5, at: 0 }, { speed: 1, direction: -10 }],
    [{ speedKt: 13, direction: 5 }, { tws: 14, twd: 355, at: 0 }, { speed: -1, direction: 10 }],
    [{ speedKt: 14, direction: 90 }, { tws: 14, twd: 270, at: 0 }, { speed: 0, direction: 180 }],
  ])('ours %j against %j: %j, the short way', (ours, game, diff) => {
    expect(windDifference(ours, game)).toEqual(diff);
  });

  it.each([
    [1.26, 1, '+1.3'],
    [-0.5, 1, '−0.5'],
    [0.02, 1, '0.0'],
    [-10, 0, '−10'],
  ])('%s signed to %s decimals: %s', (v, d, text) => {
    expect(signed(v, d)).toBe(text);
  });
});

describe("a run ahead of the game's", () => {
  const game = (activeCycle: string | null, blendHours = 3) => ({ activeCycle, delayHours: 6, blendHours });
  const plain = (cycle: string) => ({ cycle, blend: null });
  it.each([
    ['a newer cycle', plain('2026-09-27T12:00Z'), game('2026-09-27T06:00Z'), { cycle: '2026-09-27T12:00Z', start: '2026-09-27T18:00Z', end: '2026-09-27T21:00Z', blend: null }],
    ['the blend hours not given', plain('2026-09-27T12:00Z'), game('2026-09-27T06:00Z', 0), { cycle: '2026-09-27T12:00Z', start: '2026-09-27T18:00Z', end: '2026-09-27T21:00Z', blend: null }],
    ['the blend hours given', plain('2026-09-27T12:00Z'), game('2026-09-27T06:00Z', 2), { cycle: '2026-09-27T12:00Z', start: '2026-09-27T18:00Z', end: '2026-09-27T20:00Z', blend: null }],
    // a blend is judged by its target, not the older run it starts from
    ['a blend towards a newer cycle', { cycle: '2026-09-27T06:00Z', blend: { from: '2026-09-27T06:00Z', to: '2026-09-27T12:00Z', share: 0.25 } }, game('2026-09-27T06:00Z'), { cycle: '2026-09-27T12:00Z', start: '2026-09-27T18:00Z', end: '2026-09-27T21:00Z', blend: { from: '2026-09-27T06:00Z', share: 0.25 } }],
    ["the game's own cycle", plain('2026-09-27T06:00Z'), game('2026-09-27T06:00Z'), null],
    ['an older cycle', plain('2026-09-27T00:00Z'), game('2026-09-27T06:00Z'), null],
    ['a blend towards the game cycle', { cycle: '2026-09-27T12:00Z', blend: { from: '2026-09-27T00:00Z', to: '2026-09-27T06:00Z', share: 0.5 } }, game('2026-09-27T06:00Z'), null],
    ["the game's cycle unknown", plain('2026-09-27T12:00Z'), game(null), null],
  ])('%s', (_, read, g, want) => {
    const a = runAhead(read, g);
    expect(a && { cycle: new Date(a.cycle).toISOString(), start: new Date(a.start).toISOString(), end: new Date(a.end).toISOString(), blend: a.blend && { from: new Date(a.blend.from).toISOString(), share: a.blend.share } }).toEqual(
      want && { cycle: new Date(want.cycle).toISOString(), start: new Date(want.start).toISOString(), end: new Date(want.end).toISOString(), blend: want.blend && { from: new Date(want.blend.from).toISOString(), share: want.blend.share } },
    );
  });
});

describe('outside a model', () => {
  it.each([
    ['outside ICON-EU 0.0625° (Europe): longitude -30 is outside the grid', 'ICON-EU 0.0625° (Europe)', true, 'outside ICON-EU 0.0625° (Europe only)'],
    ['outside X: lat 80', 'X 0.1°', true, "outside X 0.1°'s grid"],
    ['outside ICON-EU 0.0625° (Europe): …', 'ICON-EU 0.0625° (Europe)', false, null], // a global model shows the error
    ['no run holds this time', 'ICON-EU 0.0625° (Europe)', true, null],
  ])('%s for %s (regional %s) → %s', (message, label, regional, note) => {
    expect(outsideNote(message, label, regional, t)).toBe(note);
  });

  it('splits a label into its name and region', () => {
    expect(splitLabel('ICON-EU 0.0625° (Europe)')).toEqual({ name: 'ICON-EU 0.0625°', region: 'Europe' });
    expect(splitLabel('GFS 0.25°')).toEqual({ name: 'GFS 0.25°', region: null });
  });
});

describe('the weather table rows', () => {
  const cycle = at('2026-09-27T00:00Z');
  const H = 3_600_000;
  const run = { cycle, leads: [0, 1, 2, 3, 6, 9] };
  const route = (start: number, end: number): TablePlace => ({ kind: 'route', start, end, at: (t) => (t >= start && t <= end ? { lat: (t - start) / H, lon: 0 } : null) });
  const hours = (rows: { time: number }[]) => rows.map((r) => (r.time - cycle) / H);

  it.each([
    ['a route inside the run', route(cycle + 1.5 * H, cycle + 7 * H), [1.5, 2, 3, 6, 7]],
    ['a route longer than the run ends at its last lead', route(cycle + 2 * H, cycle + 30 * H), [2, 3, 6, 9]],
    ['a route starting before the run', route(cycle - 5 * H, cycle + 2.5 * H), [0, 1, 2, 2.5]],
    ['a route on a lead', route(cycle + 1 * H, cycle + 3 * H), [1, 2, 3]],
  ])('%s', (_, place, want) => {
    expect(hours(tableRows(place, run, null))).toEqual(want);
  });

  it('takes every lead at a point, at most 500', () => {
    const leads = Array.from({ length: 700 }, (_, i) => i);
    const rows = tableRows({ kind: 'point', lat: 10, lon: 20 }, { cycle, leads }, null);
    expect(rows).toHaveLength(MAX_ROWS);
    expect(hours(rows.slice(-1))).toEqual([499]);
    expect(hours(tableRows({ kind: 'point', lat: 10, lon: 20 }, run, null))).toEqual(run.leads);
  });

  it.each([
    [{ west: -23.5, east: 62.5, south: 29.5, north: 70.5 }, 45, 0, true],
    [{ west: -23.5, east: 62.5, south: 29.5, north: 70.5 }, 45, -30, false],
    [{ west: -23.5, east: 62.5, south: 29.5, north: 70.5 }, 75, 0, false],
    [{ west: 170, east: -170, south: -10, north: 10 }, 0, 179, true], // across ±180
    [{ west: 170, east: -170, south: -10, north: 10 }, 0, 190, true],
    [{ west: 170, east: -170, south: -10, north: 10 }, 0, 160, false],
    [null, 89, 179, true],
  ])('box %j holds %s, %s: %s', (box, lat, lon, inside) => {
    expect(insideBox(box, lat, lon)).toBe(inside);
  });
});

describe('request timing', () => {
  afterEach(() => vi.useRealTimers());

  it('reads once, 30 ms after the first of rapid changes, with the latest inputs, and aborts the one in flight', async () => {
    vi.useFakeTimers();
    let input = 0;
    const runs: { input: number; signal: AbortSignal }[] = [];
    const s = new Scheduled((signal) => {
      runs.push({ input, signal });
      return new Promise(() => {});
    }, () => 30);
    for (let i = 0; i < 5; i++) {
      input = i;
      s.schedule();
      await vi.advanceTimersByTimeAsync(5);
    }
    expect(runs).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(5); // 30 ms after the first
    expect(runs.map((r) => r.input)).toEqual([4]);
    input = 9;
    s.schedule();
    await vi.advanceTimersByTimeAsync(30);
    expect(runs.map((r) => r.input)).toEqual([4, 9]);
    expect(runs.map((r) => r.signal.aborted)).toEqual([true, false]);
    s.stop();
    expect(runs[1].signal.aborted).toBe(true);
  });

  it('waits 400 ms while playing', async () => {
    vi.useFakeTimers();
    let playing = true;
    const run = vi.fn(() => Promise.resolve());
    const s = new Scheduled(run, () => (playing ? 400 : 30));
    s.schedule();
    await vi.advanceTimersByTimeAsync(399);
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(run).toHaveBeenCalledTimes(1);
    playing = false;
    s.schedule();
    await vi.advanceTimersByTimeAsync(30);
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('posts the table 250 ms after the rows stop changing', async () => {
    vi.useFakeTimers();
    const run = vi.fn(() => Promise.resolve());
    const d = new Debounced(run, 250);
    for (let i = 0; i < 4; i++) {
      d.schedule();
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(50);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
