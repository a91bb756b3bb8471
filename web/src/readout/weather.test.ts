import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { page } from '../state/page';
import { DEFAULT_VIEW } from '../state/view';
import type { RunsAnswer } from '../api/types';
import { startWeatherTable, weatherTable } from './weather';

const runs = { model: 'gfs', models: [], loaded: [{ model: 'gfs', cycle: '2026-09-27T00:00:00Z', leads: [0, 1, 2, 3], hasMsl: true }] } as unknown as RunsAnswer;
// Past the table's 250 ms wait on the fake clock, with the answers' promises run.
const settle = () => vi.advanceTimersByTimeAsync(300);

describe("the weather table's requests", () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it('asks only while the table is shown, and again only for rows changed meanwhile', async () => {
    page.update((s) => ({ mode: 'weather', runs, side: { ...s.side, open: false, tab: 'weather' }, view: { ...DEFAULT_VIEW, buoy: { lat: 45, lon: -10 } } }));
    const post = vi.fn((w: { points: unknown[] }) => Promise.resolve({ points: w.points.map(() => null) })) as never as Parameters<typeof startWeatherTable>[0];
    const stop = startWeatherTable(post);
    const side = (open: boolean, tab: 'weather' | 'route' = 'weather') => page.update((s) => ({ side: { ...s.side, open, tab } }));
    const steps: [string, () => void, number][] = [
      ['the buoy dropped, the panel closed', () => {}, 0],
      ['the panel opened', () => side(true), 1],
      ['closed and opened again, nothing changed', () => (side(false), side(true)), 1],
      ['the buoy moved while the panel is closed', () => (side(false), page.update((s) => ({ view: { ...s.view, buoy: { lat: 46, lon: -10 } } }))), 1],
      ['the panel opened on it', () => side(true), 2],
      ['the game mode on another tab, the buoy moved', () => (page.update((s) => ({ mode: 'vr', side: { ...s.side, tab: 'route' } })), page.update((s) => ({ view: { ...s.view, buoy: { lat: 47, lon: -10 } } }))), 2],
      ["the game mode's weather tab", () => side(true, 'weather'), 3],
    ];
    try {
      for (const [what, act, calls] of steps) {
        act();
        await settle();
        expect(vi.mocked(post as NonNullable<typeof post>).mock.calls.length, what).toBe(calls);
      }
      expect(weatherTable.getState().rows.every((r) => r.lat === 47)).toBe(true);
    } finally {
      stop();
    }
  });

  it('drops the answer for the rows before a change, asked while it was in flight', async () => {
    page.update((s) => ({ mode: 'weather', runs, side: { ...s.side, open: true, tab: 'weather' }, view: { ...DEFAULT_VIEW, buoy: { lat: 45, lon: -10 } } }));
    const asked: { lat: number; answer: (a: unknown) => void }[] = [];
    const post = ((w: { points: { lat: number }[] }) => new Promise((answer) => asked.push({ lat: w.points[0].lat, answer }))) as never as Parameters<typeof startWeatherTable>[0];
    const stop = startWeatherTable(post);
    const answer = (i: number) => asked[i].answer({ points: weatherTable.getState().rows.map(() => ({ twsKt: asked[i].lat })) });
    try {
      await settle();
      page.update((s) => ({ view: { ...s.view, buoy: { lat: 46, lon: -10 } } }));
      answer(0);
      await settle();
      expect(asked.map((a) => a.lat)).toEqual([45, 46]);
      expect(weatherTable.getState().values).toBeNull();
      answer(1);
      await settle();
      expect(weatherTable.getState().values?.every((v) => (v as { twsKt: number } | null)?.twsKt === 46)).toBe(true);
    } finally {
      stop();
    }
  });
});
