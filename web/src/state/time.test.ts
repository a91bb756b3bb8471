import { describe, expect, it } from 'vitest';
import { clampToRun, parseTypedTime, playStart, playStep, stepTime, zoneName } from './time';

const H = 3_600_000;
const ref = Date.parse('2026-09-27T15:42:10Z');

describe('typed times', () => {
  it.each([
    ['2026-09-27 21:14', '2026-09-27T21:14:00Z'],
    ['2026-09-27T21:14:30', '2026-09-27T21:14:30Z'],
    ['2026-9-3', '2026-09-03T00:00:00Z'],
    ['27/09 21:14', '2026-09-27T21:14:00Z'],
    ['27/09/2027 06:00', '2027-09-27T06:00:00Z'],
    ['1/3/27 6:05', '2027-03-01T06:05:00Z'],
    ['21:14', '2026-09-27T21:14:00Z'],
    ['at 10:00', '2026-09-27T10:00:00Z'],
    ['29/02/2028 00:00', '2028-02-29T00:00:00Z'],
  ])('%s', (text, want) => {
    expect(parseTypedTime(text, 'utc', ref)).toBe(Date.parse(want));
  });

  it.each(['31/02 10:00', '29/02/2027 00:00', '2026-13-01', '25:00', '10:60', 'tomorrow', ''])('refuses %s', (text) => {
    expect(parseTypedTime(text, 'utc', ref)).toBeNull();
  });

  it('a time alone is on the reference day of the chosen zone', () => {
    const local = parseTypedTime('10:00', 'local', ref) as number;
    const d = new Date(local);
    expect([d.getHours(), d.getMinutes()]).toEqual([10, 0]);
    expect(d.getDate()).toBe(new Date(ref).getDate());
  });

  it('zone names', () => {
    expect(zoneName('utc', ref)).toBe('UTC');
    expect(zoneName('local', ref)).not.toBe('');
  });
});

describe('the displayed time', () => {
  const run = { cycle: Date.parse('2026-09-27T06:00Z'), lastLead: 240 };
  it.each([
    ['2026-09-27T13:30Z', 3, '2026-09-27T15:00Z'],
    ['2026-09-27T13:30Z', -3, '2026-09-27T12:00Z'],
    ['2026-09-27T12:00Z', 3, '2026-09-27T15:00Z'],
    ['2026-09-27T12:00Z', -3, '2026-09-27T09:00Z'],
    ['2026-09-27T13:30Z', 24, '2026-09-28T12:00Z'],
    ['2026-09-27T13:30Z', -24, '2026-09-27T06:00Z'],
    ['2026-10-07T05:00Z', 3, '2026-10-07T06:00Z'],
  ])('from %s by %d h', (from, h, want) => {
    expect(new Date(stepTime(Date.parse(from), h, run)).toISOString()).toBe(new Date(Date.parse(want)).toISOString());
  });

  it('is clamped into the run', () => {
    expect(clampToRun(0, run)).toBe(run.cycle);
    expect(clampToRun(Number.MAX_SAFE_INTEGER, run)).toBe(run.cycle + 240 * H);
  });

  it('plays 0.6 h per second times the speed, at most 0.25 s a frame, and stops at the end', () => {
    expect(playStep(run.cycle, 0.1, 3, run)).toEqual({ time: run.cycle + 0.18 * H, ended: false });
    expect(playStep(run.cycle, 2, 1, run).time).toBe(run.cycle + 0.15 * H);
    expect(playStep(run.cycle + 239.99 * H, 0.25, 9, run)).toEqual({ time: run.cycle + 240 * H, ended: true });
    expect(playStart(run.cycle + 240 * H, run)).toBe(run.cycle);
  });
});
