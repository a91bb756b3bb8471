import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { setFetch } from './http';
import { pollFetchStatus, pollRuns, pollBoatsAndRaces, startPoll } from './polls';

const fixture = (name: string) => readFileSync(new URL(`../../test/fixtures/api/${name}`, import.meta.url), 'utf8');

// A fake API: each path answers the next body of its list (the last repeats); calls are counted.
function fakeApi(routes: Record<string, (string | number)[]>) {
  const calls: string[] = [];
  const seen: Record<string, number> = {};
  setFetch(async (url) => {
    const path = url.split('?')[0];
    calls.push(url);
    const list = routes[path];
    if (!list) return new Response('Not Found', { status: 404 });
    const i = Math.min(seen[path] ?? 0, list.length - 1);
    seen[path] = (seen[path] ?? 0) + 1;
    const b = list[i];
    return typeof b === 'number' ? new Response('{"error":"down"}', { status: b }) : new Response(b, { status: 200 });
  });
  return calls;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('polls', () => {
  const runs = JSON.parse(fixture('runs.json'));
  const noRun = JSON.stringify({ ...runs, loaded: [] });
  const publishing = JSON.stringify(runs);
  const quiet = JSON.stringify({ ...runs, fetch: { ...runs.fetch, publishing: false } });

  it.each([
    ['no run loaded', 5000, noRun],
    ['a run publishing', 60_000, publishing],
    ['nothing publishing', 300_000, quiet],
  ])('runs with %s come again after %d ms', async (_, every, body) => {
    const calls = fakeApi({ '/api/runs': [body] });
    const p = pollRuns('gfs', { runs: () => {}, failed: () => {} });
    await settle();
    expect(calls.length).toBe(1);
    await vi.advanceTimersByTimeAsync(every - 1);
    expect(calls.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.length).toBe(2);
    p.stop();
  });

  it('runs: an answer equal to the last is handed on as the same object, a changed one as the new', async () => {
    const changed = JSON.stringify({ ...runs, loaded: [...runs.loaded, runs.loaded[0]] });
    fakeApi({ '/api/runs': [publishing, publishing, 502, publishing, changed] });
    const got: unknown[] = [];
    const failed: unknown[] = [];
    const p = pollRuns('gfs', { runs: (r) => got.push(r), failed: (e) => failed.push(e) });
    await settle();
    await vi.advanceTimersByTimeAsync(60_000);
    await vi.advanceTimersByTimeAsync(60_000); // the failure
    await vi.advanceTimersByTimeAsync(300_000);
    await vi.advanceTimersByTimeAsync(60_000);
    p.stop();
    expect(failed.length).toBe(1);
    expect(got.length).toBe(4); // each answer is handed on, a note of the failure to clear
    expect(got[1]).toBe(got[0]);
    expect(got[2]).toBe(got[0]);
    expect(got[3]).not.toBe(got[0]);
    expect((got[3] as { loaded: unknown[] }).loaded.length).toBe(runs.loaded.length + 1);
  });

  it('runs of another model leave out nothing but gfs', async () => {
    const calls = fakeApi({ '/api/runs': [quiet] });
    const a = pollRuns('icon-eu', { runs: () => {}, failed: () => {} });
    await settle();
    const b = pollRuns('gfs', { runs: () => {}, failed: () => {} });
    await settle();
    a.stop();
    b.stop();
    expect(calls).toEqual(['/api/runs?model=icon-eu', '/api/runs']);
  });

  it('fetch status: 2 s while passes run, 5 s without; passes going to none reload the runs', async () => {
    const busy = fixture('fetch.json');
    const idle = JSON.stringify({ passes: [], errors: [], land: null, landPending: false });
    const calls = fakeApi({ '/api/fetch': [busy, busy, idle, idle] });
    const statuses: unknown[] = [];
    let ended = 0;
    const p = pollFetchStatus({ status: (s) => statuses.push(s), passesEnded: () => ended++ });
    await settle();
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls.length).toBe(2);
    expect(statuses.length).toBe(1); // the same answer twice changes nothing
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls.length).toBe(3);
    expect(ended).toBe(1);
    await vi.advanceTimersByTimeAsync(4999);
    expect(calls.length).toBe(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.length).toBe(4);
    expect(ended).toBe(1);
    p.stop();
  });

  it('a hanging call is not doubled, and stop aborts it', async () => {
    let calls = 0;
    let aborted = false;
    const p = startPoll(
      (signal) => {
        calls++;
        return new Promise((_, reject) => signal.addEventListener('abort', () => { aborted = true; reject(new DOMException('x', 'AbortError')); }));
      },
      () => 1000,
    );
    await settle();
    p.now();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toBe(1);
    p.stop();
    expect(aborted).toBe(true);
  });

  it('now() during a call asks again once it settled', async () => {
    let calls = 0;
    let release = () => {};
    const p = startPoll(() => {
      calls++;
      return new Promise<void>((resolve) => (release = resolve));
    }, () => 300_000);
    await settle();
    p.now();
    expect(calls).toBe(1);
    release();
    await settle();
    expect(calls).toBe(2);
    p.stop();
  });

  it('boats and races: both again after 30 s until both came, then races every 60 s while zones are unknown', async () => {
    const races = JSON.stringify({ races: [{ id: 'r1', name: 'R', zonesFrom: null }], list: { saved: null, error: null } });
    const calls = fakeApi({ '/api/boats': [500, fixture('boats.json')], '/api/races': [races] });
    const failed: string[] = [];
    const p = pollBoatsAndRaces({ boats: () => {}, races: () => {}, failed: (w) => failed.push(w), pickedRace: () => 'r1' });
    await settle();
    expect(failed).toEqual(['boats']);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(calls.filter((c) => c === '/api/boats').length).toBe(2);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls.filter((c) => c === '/api/boats').length).toBe(2);
    expect(calls.filter((c) => c === '/api/races').length).toBe(3);
    p.stop();
  });

  it('races: asked again on the list\u2019s hourly period and at once on now(), the boats not; an equal list is the same object', async () => {
    const one = JSON.stringify({ races: [{ id: 'r1', name: 'R', zonesFrom: 'game' }], list: { saved: null, error: null } });
    const two = JSON.stringify({ races: [{ id: 'r1', name: 'R', zonesFrom: 'game' }, { id: 'r2', name: 'S', zonesFrom: 'game' }], list: { saved: null, error: null } });
    const calls = fakeApi({ '/api/boats': [fixture('boats.json')], '/api/races': [one, one, two] });
    const got: unknown[] = [];
    const p = pollBoatsAndRaces({ boats: () => {}, races: (r) => got.push(r), failed: () => {}, pickedRace: () => 'r1' });
    await settle();
    await vi.advanceTimersByTimeAsync(3600_000 - 1);
    expect(got.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(got.length).toBe(2);
    expect(got[1]).toBe(got[0]);
    p.now();
    await settle();
    expect((got[2] as { races: unknown[] }).races.length).toBe(2);
    expect(calls.filter((c) => c === '/api/boats').length).toBe(1);
    await vi.advanceTimersByTimeAsync(3600_000);
    expect(got.length).toBe(4);
    p.stop();
  });
});
