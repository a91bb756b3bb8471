// @vitest-environment happy-dom
// A refused entry holds the route back: the router's button (its title) and the key r.
import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { page, setSetup } from '../../state/page';
import { firstRefused, quietStart, refusedFields, setRefused, whileChecking } from './refused';
import { DEFAULT_SETUP } from '../../state/setup';
import { DEFAULT_ROUTER_VIEW, DEFAULT_VIEW } from '../../state/view';
import type { GameLink } from '../../state/game';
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

describe('following a game that sends no boat', () => {
  const boat = { lat: 49.2, lon: -6.4 } as GameLink['boat'];
  const state = (over: { follow?: boolean; mode?: string; link?: Partial<GameLink>; from?: { lat: number; lon: number } | null }) => ({
    mode: over.mode ?? 'vr',
    router: { ...DEFAULT_ROUTER_VIEW, follow: over.follow ?? true },
    game: { link: { boat: null, off: 'quiet', since: '2026-09-27T13:02:00Z', extension: null, ...over.link } as GameLink },
    setup: { ...DEFAULT_SETUP, from: over.from ?? null },
    view: { ...DEFAULT_VIEW, units: { ...DEFAULT_VIEW.units, time: 'utc' as const } },
  });
  it.each([
    ['quiet since a known time', {}, "route: the start comes from the game, which is quiet since Sun 27/09 13:02: nothing from the extension for 2½ minutes: Chrome closed, the Mac asleep or the extension off"],
    ['never heard, no time', { link: { off: 'none', since: null } }, 'route: the start comes from the game, which is quiet: open it in Chrome with the extension on (a tab opened before the extension needs a reload)'],
    ['a time that does not read', { link: { off: 'closed', since: 'soon' } }, "route: the start comes from the game, which is quiet: the game's tab was closed"],
    ['a boat in', { link: { boat } }, null],
    ['a start of the player\u2019s own', { from: { lat: 46, lon: -2 } }, null],
    ['not following', { follow: false }, null],
    ['outside the game mode', { mode: 'weather' }, null],
  ] as const)('%s', (_, over, want) => {
    const s = state(over as Parameters<typeof state>[0]);
    expect(quietStart(s as Parameters<typeof quietStart>[0])).toBe(want);
  });

  it('keeps r from routing and says why on the note line', async () => {
    const asked: string[] = [];
    vi.stubGlobal('fetch', (url: string) => {
      asked.push(url);
      return Promise.reject(new Error('no API here'));
    });
    page.update((s) => ({ mode: 'vr', router: { ...s.router, follow: true }, game: { ...s.game, link: { boat: null, off: 'quiet', since: null, extension: null } } }));
    setSetup({ from: null, dest: { lat: 44, lon: -9 } });
    routeOrStop();
    await new Promise((r) => setTimeout(r, 0));
    expect(asked).toEqual([]);
    expect(page.getState().notes.quiet).toBe('route: the start comes from the game, which is quiet: nothing from the extension for 2½ minutes: Chrome closed, the Mac asleep or the extension off');
    page.update((s) => ({ mode: null, router: { ...s.router, follow: false }, notes: {} }));
    vi.unstubAllGlobals();
  });
});
