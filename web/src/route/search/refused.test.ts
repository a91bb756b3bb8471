// @vitest-environment happy-dom
// A refused entry holds the route back: the router's button (its title) and the key r.
import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { page, setSetup } from '../../state/page';
import { firstRefused, refusedFields, setRefused, whileChecking } from './refused';
import { routeOrStop } from './controller';

describe('a field that refused its entry', () => {
  afterEach(() => {
    setRefused('to', null);
    setRefused('departure', null);
    vi.unstubAllGlobals();
  });

  it('is listed first-come until mended', () => {
    setRefused('to', 'the destination is on land: move it to the water');
    setRefused('departure', 'Not a time: 2026-09-27 21:14, 27/09 21:14 or 21:14');
    expect(firstRefused(refusedFields.getState().fields)).toEqual({ field: 'to', problem: 'the destination is on land: move it to the water' });
    setRefused('to', null);
    expect(firstRefused(refusedFields.getState().fields)?.field).toBe('departure');
    setRefused('departure', null);
    expect(firstRefused(refusedFields.getState().fields)).toBeNull();
  });

  it('keeps r from routing to the destination before it, and says why on the note line', async () => {
    const asked: string[] = [];
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
      asked.push(`${init?.method ?? 'GET'} ${url}`);
      return Promise.reject(new Error('no API here'));
    });
    setSetup({ from: { lat: 46, lon: -2 }, dest: { lat: 44, lon: -9 } });
    setRefused('to', 'the destination is on land: move it to the water');
    routeOrStop();
    await Promise.resolve();
    expect(asked).toEqual([]);
    expect(page.getState().routing.live).toBeNull();
    expect(page.getState().notes.refused).toBe('route: first mend “to”: the destination is on land: move it to the water');
    // mended: the note goes, and r routes
    setRefused('to', null);
    expect(page.getState().notes.refused).toBeUndefined();
    routeOrStop();
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual(['POST /api/route']);
    expect(page.getState().routing.live).toBeNull();
  });

  it('makes r asked while an entry is checked wait for the check, then route on what it decided', async () => {
    const bodies: { to: unknown }[] = [];
    vi.stubGlobal('fetch', (_url: string, init?: RequestInit) => {
      bodies.push(JSON.parse(String(init?.body)));
      return Promise.reject(new Error('no API here'));
    });
    setSetup({ from: { lat: 46, lon: -2 }, dest: { lat: 44, lon: -9 } });
    // the land test of a new destination waits for its index: taken
    let decide = () => {};
    whileChecking(new Promise<void>((r) => (decide = r)).then(() => setSetup({ dest: { lat: 47.2, lon: -2.52 } })));
    routeOrStop();
    await new Promise((r) => setTimeout(r, 0));
    expect(bodies).toEqual([]);
    decide();
    await new Promise((r) => setTimeout(r, 0));
    expect(bodies.map((b) => b.to)).toEqual([{ lat: 47.2, lon: -2.52 }]);
  });

  it('makes r asked while an entry is checked hold when the check refuses it', async () => {
    const asked: string[] = [];
    vi.stubGlobal('fetch', (url: string) => {
      asked.push(url);
      return Promise.reject(new Error('no API here'));
    });
    setSetup({ from: { lat: 46, lon: -2 }, dest: { lat: 44, lon: -9 } });
    let decide = () => {};
    whileChecking(new Promise<void>((r) => (decide = r)).then(() => setRefused('to', 'the destination is on land: move it to the water')));
    routeOrStop();
    decide();
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([]);
    expect(page.getState().notes.refused).toBe('route: first mend “to”: the destination is on land: move it to the water');
  });
});
