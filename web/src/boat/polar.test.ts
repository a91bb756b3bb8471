import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { allSailsLetters, bandsText, polarAsker, polarLetters, ringSteps, sailRuns, tolerancePct, toXY, twaAt, twaKey, VIEW, type PolarAnswer } from './polar';
import { readings } from './readings';
import { geometry } from './geometry';

const fixture = (name: string) => JSON.parse(readFileSync(new URL(`../../test/fixtures/api/${name}`, import.meta.url), 'utf8')) as PolarAnswer;

describe('the speed scale', () => {
  it.each([
    [0, 1, 1], // the top is at least 0.5
    [4.6, 1, 5],
    [4.8, 1, 6], // +0.3 spills over the last ring
    [5, 1, 6],
    [5.1, 2, 3],
    [10, 2, 6],
    [14.9, 3, 6],
    [20, 4, 6],
    [25, 5, 6],
    [30.1, 10, 4],
    [Number.NaN, 1, 1],
  ])('top %s → step %s, %s rings', (top, step, rings) => {
    expect(ringSteps(top)).toEqual({ step, rings });
  });
});

describe('the half disc', () => {
  it.each([
    [0, [VIEW.cx, VIEW.cy - VIEW.r]],
    [90, [VIEW.cx + VIEW.r, VIEW.cy]],
    [180, [VIEW.cx, VIEW.cy + VIEW.r]],
  ])('TWA %s at full speed sits at %j', (twa, xy) => {
    const [x, y] = toXY(twa, 10, 10);
    expect([x, y].map((v) => Math.round(v * 1e6) / 1e6)).toEqual(xy);
  });

  it.each([
    [VIEW.cx, VIEW.cy - 50, 0],
    [VIEW.cx + 50, VIEW.cy, 90],
    [VIEW.cx + 50, VIEW.cy - 50, 45],
    [VIEW.cx, VIEW.cy + 50, 180],
    [VIEW.cx - 80, VIEW.cy - 1, 0], // left of the centre: the nearest edge
    [VIEW.cx - 80, VIEW.cy + 1, 180],
  ])('a click at (%s, %s) reads TWA %s', (x, y, twa) => {
    expect(twaAt(x, y)).toBe(twa);
  });

  it('reads back the TWA it drew, every degree', () => {
    const off = Array.from({ length: 181 }, (_, a) => a).filter((a) => twaAt(...toXY(a, 7, 10)) !== a);
    expect(off).toEqual([]);
  });

  it.each([
    [60, 'ArrowRight', false, 61],
    [60, 'ArrowLeft', true, 50],
    [175, 'ArrowDown', true, 180],
    [3, 'ArrowUp', true, 0],
    [60, 'Enter', false, null],
  ])('TWA %s, key %s (Shift %s) → %s', (twa, key, shift, out) => {
    expect(twaKey(twa, key, shift)).toBe(out);
  });
});

describe('letters and percentages', () => {
  it.each([
    ['lhrfpwmjca', 'lhrfp', 'lhrfp'],
    ['fa', 'f', 'lhrf'],
    ['', '', 'lhr'],
    ['pwj', 'p', 'lhrp'],
  ])('options %j ask %j, and %j for all sails', (opt, one, all) => {
    expect(polarLetters(opt)).toBe(one);
    expect(allSailsLetters(opt)).toBe(all);
  });

  it.each([
    [1.014, '1.4'],
    [1.02, '2'],
    [1.1, '10'],
    [1.0996, '10'], // within 0.05 of a whole number
    [1.0994, '9.9'],
  ])('tolerance %s reads %s %', (tol, pct) => {
    expect(tolerancePct(tol)).toBe(pct);
  });

  it('writes bands and single degrees', () => {
    expect(bandsText([[40, 75], [90, 90]])).toBe('40° to 75°, 90°');
  });

  it('cuts the envelope into runs of one sail', () => {
    expect(sailRuns([1, 1, 5, 5, 5, 2])).toEqual([[0, 1, 1], [2, 4, 5], [5, 5, 2]]);
  });
});

describe('the readings', () => {
  const polar = fixture('polar-imoca-lhrfp.json');
  const sail = (key: string) => polar.sails.find((s) => s.key === key)!;
  it('gives the envelope, the VMG side and the foils', () => {
    const r = readings(polar, 100, 'auto', false, 'kt');
    expect(r[0]).toBe(`${polar.envelope.speeds[100].toFixed(1)} kt`);
    expect(r[1]).toMatch(/^VMG [\d.]+ kt downwind$/);
    expect(r).toContain('foils ×1.040');
    expect(readings(polar, 90, 'auto', false, 'kt')[1]).toMatch(/^VMG 0\.0 kt$/);
    expect(readings(polar, 40, 'auto', false, 'kt')[1]).toMatch(/upwind$/);
  });

  it('warns of a chosen sail outside its keep bands, and says what follows', () => {
    const twa = 150; // the spi's, far from the jib's
    expect(polar.envelope.sails[twa]).not.toBe(1);
    const [warnAlarm] = readings(polar, twa, 'jib', false, 'kt').filter((l) => l.startsWith('⚠'));
    expect(warnAlarm).toMatch(/^⚠ the Jib is more than 1\.4 % slower than the \w[\w ]* here, past the game's own flag \(10 %\): the wrong-sail alarm rings$/);
    const auto = readings(polar, twa, 'jib', true, 'kt');
    expect(auto.find((l) => l.startsWith('⚠'))).toMatch(/: autosail changes it$/);
    expect(auto.find((l) => l.startsWith('autosail keeps'))).toBe(`autosail keeps the Jib over ${bandsText(sail('jib').keep)} (the band inside the rim)`);
  });

  it('does not warn inside the sail\'s keep band', () => {
    const [a] = sail('jib').keep[0];
    expect(readings(polar, a, 'jib', false, 'kt').some((l) => l.startsWith('⚠'))).toBe(false);
  });

  it('converts to the speed unit', () => {
    expect(readings(polar, 100, 'auto', false, 'kmh')[0]).toBe(`${(polar.envelope.speeds[100] * 1.852).toFixed(1)} km/h`);
  });
});

describe('asking for the polar', () => {
  afterEach(() => vi.useRealTimers());

  it('sends one request 120 ms after rapid changes, and the second polar in "all" mode', async () => {
    vi.useFakeTimers();
    const polar = fixture('polar-imoca.json');
    const calls: [string, number, string][] = [];
    const get = vi.fn((id: string, tws: number, letters: string) => {
      calls.push([id, tws, letters]);
      return Promise.resolve(polar);
    });
    const done = vi.fn();
    const a = polarAsker(done, get as never);
    for (let i = 0; i < 10; i++) {
      a.ask({ boat: 'imoca', tws: 10 + i * 0.13, letters: 'f', all: true });
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(70);
    expect(calls).toEqual([
      ['imoca', 11.2, 'f'],
      ['imoca', 11.2, 'lhrf'],
    ]);
    expect(done).toHaveBeenCalledTimes(1);
    expect(done.mock.calls[0][0]).toEqual({ polar, all: polar });
  });

  it('aborts the request in flight when the setup changes, and drops its answer', async () => {
    vi.useFakeTimers();
    const signals: AbortSignal[] = [];
    const resolvers: ((v: unknown) => void)[] = [];
    const get = (_id: string, _tws: number, _l: string, _s: string | null, signal?: AbortSignal) => {
      signals.push(signal!);
      return new Promise((resolve) => resolvers.push(resolve));
    };
    const done = vi.fn();
    const a = polarAsker(done, get as never);
    a.ask({ boat: 'imoca', tws: 12, letters: '', all: false });
    await vi.advanceTimersByTimeAsync(120);
    a.ask({ boat: 'class40', tws: 12, letters: '', all: false });
    expect(signals[0].aborted).toBe(true);
    resolvers[0]({ id: 'imoca' });
    await vi.advanceTimersByTimeAsync(120);
    resolvers[1]({ id: 'class40' });
    await vi.advanceTimersByTimeAsync(0);
    expect(done.mock.calls).toEqual([[{ polar: { id: 'class40' }, all: null }]]);
  });

  it('hands on a failure, not an abort', async () => {
    vi.useFakeTimers();
    const done = vi.fn();
    const a = polarAsker(done, (() => Promise.reject(new Error('unknown boat'))) as never);
    a.ask({ boat: 'x', tws: 12, letters: '', all: false });
    await vi.advanceTimersByTimeAsync(120);
    expect(done.mock.calls).toEqual([[{ error: new Error('unknown boat') }]]);
  });
});

describe('the drawing', () => {
  const polar = fixture('polar-imoca-lhrfp.json');
  const moves = (d: string) => d.split('M').length - 1;

  it('shades every degree of foil gain once, darker where the gain is larger', () => {
    const g = geometry(polar, 'kt');
    const ratio = polar.foil!.ratio;
    const gaining = polar.foil!.factor.slice(0, 180).filter((f) => (f - 1) / (ratio - 1) > 0.005).length;
    expect(gaining).toBeGreaterThan(0);
    expect(g.foil.reduce((n, s) => n + moves(s.d), 0)).toBe(gaining);
    expect(g.foil.length).toBeLessThanOrEqual(10);
  });

  it('joins the envelope runs: each ends where the next begins', () => {
    const g = geometry(polar, 'kt');
    const last = (d: string) => d.slice(d.lastIndexOf('L') + 1);
    const first = (d: string) => d.slice(1, d.indexOf('L'));
    for (let i = 1; i < g.envelope.length; i++) expect(last(g.envelope[i - 1].d)).toBe(first(g.envelope[i].d));
  });

  it('is built once per answer and speed unit', () => {
    expect(geometry(polar, 'kt')).toBe(geometry(polar, 'kt'));
    expect(geometry(polar, 'kmh')).not.toBe(geometry(polar, 'kt'));
    expect(geometry(structuredClone(polar), 'kt')).not.toBe(geometry(polar, 'kt'));
  });
});
