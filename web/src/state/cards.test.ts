import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import type { FetchStatus, RunsAnswer } from '../api/types';
import { initialState } from './page';
import { setSessionStorage } from './storage';
import { continuedWithout, continueWithout, firstRunCard } from './cards';

const runs = JSON.parse(readFileSync(new URL('../../test/fixtures/api/runs.json', import.meta.url), 'utf8')) as RunsAnswer;
const fetchStatus = JSON.parse(readFileSync(new URL('../../test/fixtures/api/fetch.json', import.meta.url), 'utf8')) as FetchStatus;
const noRun = { ...runs, loaded: [] };
const quiet: FetchStatus = { passes: [], errors: [], land: 'GSHHG f', landPending: false };
// A page in the weather mode whose runs and fetch status have both answered.
const base = { ...initialState, mode: 'weather' as const, runsAsked: true, fetchStatusAsked: true, runs, fetchStatus: quiet };

describe('the first-run cards', () => {
  it.each([
    ['inside the app, before its settings came', { inApp: true, welcomed: false, app: undefined }, 'waiting'],
    ['inside the app, not welcomed', { inApp: true, welcomed: false, app: { version: '1' } as never }, 'welcome'],
    ['no mode stored', { mode: null }, 'modes'],
    ['the runs not asked yet', { runsAsked: false, fetchStatus }, 'waiting'],
    // a run loaded before the fetch status came: the land may still be pending
    ['the fetch status not in yet', { fetchStatusAsked: false }, 'waiting'],
    ['the land pending', { fetchStatus }, 'weather'],
    ['no run while a fetch runs', { runs: noRun, fetchStatus: { ...quiet, passes: fetchStatus.passes.slice(0, 1) } }, 'weather'],
    ['no run and nothing fetched', { runs: { ...noRun, fetch: { ...runs.fetch, enabled: false } } }, null],
    ['the land pending, put aside', { fetchStatus, gettingWeatherDone: true }, null],
    ['everything in', {}, null],
  ] as const)('%s', (_, change, card) => expect(firstRunCard({ ...base, ...change })).toBe(card));

  it('"Continue without" holds across the page\u2019s loads of one session', () => {
    const kept = new Map<string, string>();
    setSessionStorage({ getItem: (k) => kept.get(k) ?? null, setItem: (k, v) => void kept.set(k, v), removeItem: (k) => void kept.delete(k) });
    expect(continuedWithout()).toBe(false);
    continueWithout();
    expect(continuedWithout()).toBe(true);
    setSessionStorage(null);
    expect(continuedWithout()).toBe(false);
  });
});
