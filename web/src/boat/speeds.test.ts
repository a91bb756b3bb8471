import { describe, expect, it, vi } from 'vitest';
import { cellPaths, DIGIT_W, speedTexts, evenColumns, nearest, RAMP, rampStep, readHeat, speedTable, textOn, twsTicks, type SpeedTable } from './speeds';
import { setStorage } from '../state/storage';

describe('the speed ramp', () => {
  it('runs in 13 steps from #0d366b to #cde2fb, each lighter than the one before', () => {
    expect(RAMP).toHaveLength(13);
    expect([RAMP[0], RAMP[12]]).toEqual(['#0d366b', '#cde2fb']);
    const sum = (c: string) => [1, 3, 5].reduce((n, i) => n + parseInt(c.slice(i, i + 2), 16), 0);
    expect(RAMP.every((c, i) => i === 0 || sum(c) > sum(RAMP[i - 1]))).toBe(true);
  });

  it.each([
    [0, 20, 0],
    [20, 20, 12],
    [10, 20, 6],
    [25, 20, 12], // above the max (a clamped table): the lightest
    [5, 0, 0], // a table of calm
    [Number.NaN, 20, 0],
  ])('speed %s of max %s is step %s', (v, max, step) => {
    expect(rampStep(v, max)).toBe(step);
  });

  it.each([
    ['#0d366b', '#fff'],
    ['#cde2fb', '#000'],
    ['#000000', '#fff'],
    ['#ffffff', '#000'],
  ])('text on %s is %s', (bg, fg) => {
    expect(textOn(bg)).toBe(fg);
  });
});

describe('the table drawn', () => {
  const table: SpeedTable = { twa: [0, 5], tws: [0, 1, 2], speed: [[0, 1, 2], [0, 2, 4]], sail: [[1, 1, 2], [2, 2, 2]], max: 4 };

  it('draws a run of one sail along a row as one rectangle', () => {
    const paths = cellPaths(table, (i, j) => table.sail[i][j], 10, 20);
    expect(Object.fromEntries(paths)).toEqual({
      1: 'M10,20h12v7.5h-12z',
      2: 'M22,20h6v7.5h-6zM10,27.5h18v7.5h-18z',
    });
  });

  it.each([
    [[0, 1, 2, 3, 4], [0, 2, 4]],
    [[0, 0.5, 1, 1.5, 2, 2.5], [0, 4]],
    [[1, 3], []],
  ])('wind speeds %j show columns %j in the table view', (tws, cols) => {
    expect(evenColumns(tws)).toEqual(cols);
  });

  it.each([
    [[0, 5, 10], 7, 1],
    [[0, 5, 10], 7.6, 2],
    [[0, 5, 10], -3, 0],
    [[0, 5, 10], 99, 2],
  ])('on %j the nearest to %s is %s', (axis, v, i) => {
    expect(nearest(axis, v)).toBe(i);
  });

  it.each([
    ['kt', [0, 10, 20, 30, 40]],
    ['kmh', [0, 20, 40, 60]],
    ['mph', [0, 10, 20, 30, 40]],
  ] as const)('wind speed ticks in %s: %j', (unit, labels) => {
    expect(twsTicks(40, unit).map((x) => x.label)).toEqual(labels);
    expect(twsTicks(40, unit)[1].kt).toBeCloseTo(unit === 'kmh' ? 20 / 1.852 : unit === 'mph' ? 10 / 1.150779 : 10, 6);
  });
});

describe('the table asked', () => {
  it('once per boat and letters; a failure is asked again', async () => {
    const get = vi.fn((boat: string, letters: string) => (boat === 'bad' ? Promise.reject(new Error('no')) : Promise.resolve({ boat, letters })));
    await speedTable('t1', 'f', get as never);
    await speedTable('t1', 'f', get as never);
    await speedTable('t1', 'fp', get as never);
    await speedTable('t2', 'f', get as never);
    expect(get.mock.calls).toEqual([['t1', 'f'], ['t1', 'fp'], ['t2', 'f']]);
    await expect(speedTable('bad', '', get as never)).rejects.toThrow('no');
    await expect(speedTable('bad', '', get as never)).rejects.toThrow('no');
    expect(get.mock.calls.filter(([b]) => b === 'bad')).toHaveLength(2);
  });
});

describe('the stored view', () => {
  it.each([
    [null, 'sail'],
    ['speed', 'speed'],
    ['table', 'table'],
    ['numbers', 'table'], // an older name
    ['bogus', 'sail'],
  ])('%s reads as %s', (stored, view) => {
    const m = new Map<string, string>(stored === null ? [] : [['zel.polar.heat', stored]]);
    setStorage({ getItem: (k) => m.get(k) ?? null, setItem: (k, v) => void m.set(k, v), removeItem: (k) => void m.delete(k) });
    expect(readHeat()).toBe(view);
    setStorage(null);
  });
});

describe('the speeds written on the cells', () => {
  it('places each digit in its cell, one text per row and colour', () => {
    const table: SpeedTable = { twa: [0], tws: [0, 1, 2], speed: [[0, 12.4, 99.6]], sail: [[1, 1, 1]], max: 100 };
    const texts = speedTexts(table, 0, 0);
    expect(texts.map((x) => x.fill)).toEqual(['#fff', '#000']); // dark cells first, then the light one
    expect(texts[0].text).toBe('012');
    // "0" alone in the first cell's middle, "1" and "2" either side of the second's
    expect(texts[0].x.split(' ').map(Number)).toEqual([3, 9 - DIGIT_W / 2, 9 + DIGIT_W / 2]);
    expect(texts[1]).toMatchObject({ text: '100', x: `${15 - DIGIT_W} 15 ${15 + DIGIT_W}` });
  });
});
