import { describe, expect, it } from 'vitest';
import { formatSteps, normaliseOptions, parseSteps, sailByNumber } from './setup';

describe('step tiers', () => {
  it.each([
    ['progressive', 'progressive'],
    ['10m@6h,20m@24h,1h', 'progressive'],
    ['10@6,20@24,60', 'progressive'],
    ['10m@6,20m@24h,1h', 'progressive'],
    ['5m', '5m'],
    ['2m@2h,10m@12h,15m@24h,30m', 'fine'],
    ['2h', '2h'],
    ['10m@90m,30m', '10m@90m,30m'],
  ])('%s is written %s', (text, want) => {
    const r = parseSteps(text);
    expect(r.tiers && formatSteps(r.tiers)).toBe(want);
  });

  it.each([
    ['', '1 to 8 tiers'],
    ['1m@1,2m@2,3m@3,4m@4,5m@5,6m@6,10m@7,12m@8,15m', '1 to 8 tiers'],
    ['7m', '7 minutes is not a step'],
    ['90m', '90 minutes is not a step'],
    ['10m,20m', 'only the last tier holds to the end'],
    ['10m,1h', 'only the last tier holds to the end'],
    ['10m@6h,20m@6h,1h', 'each tier ends after the one before (6 h)'],
    ['7m,20m@6h', '7 minutes is not a step'],
  ])('%s: %s', (text, error) => {
    expect(parseSteps(text).error).toBe(error);
  });
});

describe('boat configuration', () => {
  it('sails outside 1 to 7 are clamped', () => {
    expect([sailByNumber(0).key, sailByNumber(5).key, sailByNumber(12).key]).toEqual(['jib', 'code0', 'lightGnk']);
  });
  it.each([
    ['fl', 'lf'],
    ['-', ''],
    ['lhrfpwmjca', 'lhrfpwmjca'],
    ['ll', null],
    ['lx', null],
  ])('options %s', (text, want) => {
    expect(normaliseOptions(text)).toBe(want);
  });
});
