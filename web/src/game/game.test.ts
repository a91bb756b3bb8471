import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setStorage, type KeyValueStore } from '../state/storage';
import { applyCalculation, gameLink, mergeCounts, stopFollowing } from './link';
import { type SailCheck } from '../state/game';
import { countsFit } from '../races/mapdata';
import { routerLocks } from '../state/locks';
import { NO_LOCKS } from '../state/registries';
import { SailAlarm, chipText, chipTitle, messageLines, type Ack } from './alarm';
import { chime, Chimes, type ChimeContext } from './chime';
import { findBoats, fleetBoats, fleetClass, hoverText, trackLine } from './fleet';

class Memory implements KeyValueStore {
  m = new Map<string, string>();
  getItem = (k: string) => this.m.get(k) ?? null;
  setItem = (k: string, v: string) => void this.m.set(k, v);
  removeItem = (k: string) => void this.m.delete(k);
}
beforeEach(() => setStorage(new Memory()));

const boat = (over: Record<string, unknown> = {}) => ({ on: true, boat: { calcTime: '2026-09-27T12:00:00Z', lat: 46, lon: -4, heading: 250, speed: 14, twa: 120, sail: 2, autosail: false, options: ['light', 'foil', 'hull'], stamina: 87.6, race: '848_1', ...over } });

describe('the game link', () => {
  it.each([
    ['the boat\'s race picked', '848_1', '848_1', null],
    ['the old id of the boat\'s race picked', '848_1', 'warm-up-alpina-2026', null],
    ['another race picked', '848_1', '779_1', 'elsewhere'],
    ['no race picked', '848_1', null, null],
    ['a boat without a race', null, '779_1', null],
  ])('%s', (_, race, picked, off) => {
    const link = gameLink(boat({ race }) as never, 'vr', picked);
    expect(link.off).toBe(off);
    expect(link.boat === null).toBe(off !== null);
  });

  it.each([
    ['the weather mode', { on: true, boat: boat().boat }, 'weather', 'none'],
    ['a closed game', { on: false, why: 'closed', since: '2026-09-27T11:00:00Z' }, 'vr', 'closed'],
    ['a reason the page does not know', { on: false, why: 'odd' }, 'vr', 'none'],
    ['a failed poll', null, 'vr', 'none'],
  ])('no boat: %s', (_, answer, mode, off) => expect(gameLink(answer as never, mode, null)).toMatchObject({ boat: null, off }));
});

describe('applying a calculation', () => {
  const link = (over: Record<string, unknown>) => gameLink(boat(over) as never, 'vr', null).boat!;

  it.each([
    ['TWA −35', { twa: -35 }, 'port'],
    ['TWA 0', { twa: 0 }, 'starboard'],
    ['no TWA', { twa: null }, undefined],
  ])('the tack from %s', (_, over, tack) => expect(applyCalculation(link(over), false).change.tack).toBe(tack));

  it('takes the sail, the options in order with autosail, the stamina, and the fix as the start', () => {
    const c = applyCalculation(link({ options: ['hull', 'comfortLoungePug', 'light', 'rocket'], autosail: true, sail: 5 }), false);
    expect(c.change).toEqual({ sail: 'code0', tack: 'starboard', opt: 'lpca', stamina: 88, from: { lat: 46, lon: -4 }, dep: null });
    expect(c.unknown).toEqual(['rocket']);
    expect(c.fix).toEqual({ lat: 46, lon: -4, at: Date.parse('2026-09-27T12:00:00Z'), heading: 250, speed: 14 });
    expect(applyCalculation(link({ options: ['foil'] }), true).change.opt).toBe('fa');
  });

  it.each([
    ['no sail, no TWA, no options, no stamina', { sail: null, twa: null, options: null, stamina: null }, ['from', 'dep']],
    ['a sail number outside 1–7', { sail: 9, twa: null }, ['opt', 'stamina', 'from', 'dep']],
  ])('leaves the rest: %s', (_, over, keys) => expect(Object.keys(applyCalculation(link(over), false).change)).toEqual(keys));

  it.each([
    [-20, 0],
    [140, 100],
  ])('clamps a stamina of %d to %d', (stamina, want) => expect(applyCalculation(link({ stamina }), false).change.stamina).toBe(want));

  it('gives back "auto" and clears what is still the fix\'s when it stops', () => {
    const fix = { lat: 46, lon: -4, at: 1000, heading: null, speed: null };
    expect(stopFollowing({ from: { lat: 46, lon: -4 }, dep: 1000 }, fix, true)).toEqual({ sail: 'auto', tack: 'auto', from: null, dep: null });
    expect(stopFollowing({ from: { lat: 45, lon: -4 }, dep: null }, fix, false)).toEqual({});
  });
});

describe('what following locks', () => {
  const at = (follow: boolean, over: Record<string, unknown>) => routerLocks({ router: { follow } as never, game: { link: gameLink(boat(over) as never, 'vr', null) } as never });

  it.each([
    ['options and the game\'s autosail', true, { autosail: true }, { locked: true, options: true, gameAutosail: true }],
    ['options, the game\'s autosail off', true, { autosail: false }, { locked: true, options: true, gameAutosail: false }],
    ['no options: the autosail is not the game\'s to give', true, { autosail: true, options: null }, { locked: true, options: false, gameAutosail: false }],
    ['not following', false, { autosail: true }, NO_LOCKS],
  ])('%s', (_, follow, over, locks) => expect(at(follow, over)).toMatchObject(locks));
});

describe('gate counts', () => {
  it.each([
    [[1, 0, 2], 3, true],
    [[1, 0], 3, false],
    [[], 0, false],
  ])('%j for a highest group of %d fits: %s', (counts, highest, fits) => expect(countsFit(counts, highest)).toBe(fits));

  it('marks groups 1 and 3 passed for counts [1, 0, 2]', () => expect([...mergeCounts([1, 0, 2], null, new Set())].sort()).toEqual([1, 3]));

  it('keeps the user\'s mark until the game\'s count for it changes', () => {
    const user = new Set([1, 2]);
    expect([...mergeCounts([1, 0, 0], [1, 0, 0], user)].sort()).toEqual([1, 2]);
    expect([...mergeCounts([1, 0, 1], [1, 0, 0], user)].sort()).toEqual([1, 2, 3]);
    expect([...mergeCounts([0, 0, 0], [1, 0, 0], user)].sort()).toEqual([2]);
  });
});

describe('the wrong-sail alarm', () => {
  const at = (hhmm: string) => Date.parse(`2026-09-27T${hhmm}:00Z`);
  const check = (over: Partial<SailCheck> = {}): SailCheck => ({ wrong: true, sail: 5, best: 3, lossPct: 3.26, twa: 61.6, tws: 14.04, since: '2026-09-27T11:52:00Z', gameFlag: true, ...over });
  const memory = () => {
    let ack: Ack | null = null;
    return { read: () => ack, write: (a: Ack | null) => void (ack = a) };
  };

  it('snoozes until 12:15, a right sail at 12:05 clears it, a wrong one at 12:10 rings', () => {
    const alarm = new SailAlarm(memory());
    const input = (hhmm: string, c: SailCheck | null = check()) => ({ on: true, check: c, race: '779_1', now: at(hhmm) });
    expect(alarm.evaluate(input('12:00'))).toBe('ringing');
    alarm.snooze(input('12:00'));
    expect(alarm.evaluate(input('12:14'))).toBe('snoozed');
    expect(alarm.minutesLeft(at('12:13') + 1)).toBe(2);
    expect(alarm.evaluate(input('12:15'))).toBe('ringing');
    alarm.snooze(input('12:00'));
    expect(alarm.evaluate(input('12:05', check({ wrong: false })))).toBe('quiet');
    expect(alarm.evaluate(input('12:10'))).toBe('ringing');
  });

  it('a stop for the Code 0 does not hold for the staysail, nor for another race', () => {
    const alarm = new SailAlarm(memory());
    alarm.stop({ on: true, check: check({ sail: 5 }), race: 'defi-azimut-2026', now: 0 });
    expect(alarm.evaluate({ on: true, check: check({ sail: 5 }), race: '779_1', now: 0 })).toBe('stopped');
    expect(alarm.evaluate({ on: true, check: check({ sail: 3, best: 5 }), race: '779_1', now: 0 })).toBe('ringing');
    expect(alarm.evaluate({ on: true, check: check({ sail: 5 }), race: '848_1', now: 0 })).toBe('ringing');
  });

  it.each([
    ['the switch off', false, check()],
    ['no check', true, null],
    ['a right sail', true, check({ wrong: false })],
  ])('is quiet with %s', (_, on, c) => expect(new SailAlarm(memory()).evaluate({ on, check: c, race: null, now: 0 })).toBe('quiet'));

  it('keeps its acknowledgement in local storage', () => {
    new SailAlarm().stop({ on: true, check: check(), race: null, now: 0 });
    expect(new SailAlarm().evaluate({ on: true, check: check(), race: null, now: 0 })).toBe('stopped');
  });

  it('says what is wrong', () => {
    expect(chipText(check())).toBe('Code 0 −3.3 %');
    expect(messageLines(check(), 'snoozed', 14, { speed: 'kt', time: 'utc' })).toEqual([
      'the Code 0 is 3.3 % slower than the Staysail (TWA 62°, 14.0 kt)',
      'since 11:52',
      'The game flags it too (more than 2 % slower).',
      'Snoozed: it rings again in 14 min if the sail is still wrong.',
    ]);
    expect([chipTitle('ringing', 0), chipTitle('stopped', 0), chipTitle('snoozed', 3)]).toEqual([
      'Wrong sail: the alarm rings',
      'Wrong sail, alarm stopped: a click shows the message',
      'Wrong sail, alarm snoozed (3 min left): a click shows the message',
    ]);
  });
});

// An AudioContext that writes down what is asked of it.
function instrumented(state = 'running') {
  const calls: string[] = [];
  const ctx: ChimeContext = {
    currentTime: 10,
    destination: 'out',
    state,
    createOscillator: () => {
      const id = calls.filter((c) => c === 'osc').length;
      calls.push('osc');
      return {
        frequency: { setValueAtTime: (v: number, t: number) => calls.push(`osc${id} freq ${v} @${t.toFixed(2)}`) },
        connect: () => calls.push(`osc${id} → gain`),
        start: (t: number) => calls.push(`osc${id} start @${t.toFixed(2)}`),
        stop: (t: number) => calls.push(`osc${id} stop @${t.toFixed(2)}`),
      };
    },
    createGain: () => ({
      gain: {
        setValueAtTime: (v: number, t: number) => calls.push(`gain ${v} @${t.toFixed(2)}`),
        exponentialRampToValueAtTime: (v: number, t: number) => calls.push(`gain ↗ ${v} @${t.toFixed(2)}`),
      },
      connect: (n: unknown) => calls.push(`gain → ${n}`),
    }),
    resume: vi.fn(async () => {}),
  };
  return { ctx, calls };
}

describe('the chime', () => {
  it('plays 880 Hz, then 660 Hz 0.22 s later, each with its envelope', () => {
    const { ctx, calls } = instrumented();
    chime(ctx);
    expect(calls.filter((c) => c !== 'osc')).toEqual([
      'osc0 freq 880 @10.00',
      'gain 0.0001 @10.00',
      'gain ↗ 0.25 @10.02',
      'gain ↗ 0.0001 @10.20',
      'osc0 → gain',
      'gain → out',
      'osc0 start @10.00',
      'osc0 stop @10.22',
      'osc1 freq 660 @10.22',
      'gain 0.0001 @10.22',
      'gain ↗ 0.25 @10.24',
      'gain ↗ 0.0001 @10.42',
      'osc1 → gain',
      'gain → out',
      'osc1 start @10.22',
      'osc1 stop @10.44',
    ]);
  });

  it('rings at once and every 30 s, says when the browser blocks it, and resumes at the first gesture', () => {
    vi.useFakeTimers();
    const { ctx, calls } = instrumented('suspended');
    const blocked = vi.fn();
    const listeners: Record<string, () => void> = {};
    const chimes = new Chimes(() => ctx, blocked, { addEventListener: (k: string, fn: () => void) => (listeners[k] = fn), removeEventListener: () => {} } as never);
    chimes.set(true);
    const tones = () => calls.filter((c) => c === 'osc').length;
    expect(tones()).toBe(2);
    expect(blocked).toHaveBeenCalledWith(true);
    vi.advanceTimersByTime(30_000);
    expect(tones()).toBe(4);
    chimes.set(false);
    vi.advanceTimersByTime(60_000);
    expect(tones()).toBe(4);
    listeners.pointerdown();
    expect(ctx.resume).toHaveBeenCalled();
    vi.useRealTimers();
  });
});

describe('the fleet', () => {
  const boats = fleetBoats([
    { userId: '1', name: 'Élodie Marin', lat: 1, lon: 1, rank: 12, speed: 12.345, track: [{ ts: 1, lat: 0, lon: 0 }] },
    { userId: '2', name: 'marine', lat: 1, lon: 1, rank: 40 },
    { userId: '3', name: 'Amarine', lat: 1, lon: 1, rank: 2 },
    { userId: '4', name: 'Outremer', lat: 1, lon: 1 },
    { userId: '5', name: 'Mariner', lat: 1, lon: 1, kind: 'pilotBoat', state: 'arrived', rank: 1 },
    { userId: '6', lat: 'x', lon: 1 },
  ]);

  it('finds names without accents and case, those starting with the text first, then by rank', () => {
    expect(findBoats(boats, 'MARI').shown.map((b) => b.userId)).toEqual(['5', '2', '3', '1']);
    expect(findBoats(boats, 'elo').shown.map((b) => b.userId)).toEqual(['1']);
    expect(findBoats(boats, 'zz')).toEqual({ shown: [], more: 0 });
  });

  it('shows 8 at most and counts the rest', () => {
    const many = fleetBoats(Array.from({ length: 11 }, (_, i) => ({ userId: String(i), name: `Boat ${i}`, lat: 0, lon: 0, rank: 11 - i })));
    const r = findBoats(many, 'boat');
    expect([r.shown.length, r.more, r.shown[0].userId]).toEqual([8, 3, '10']);
  });

  it.each([
    [{ kind: 'pilotBoat', team: true, followed: false }, 'pilot'],
    [{ kind: 'sponsor', team: true, followed: false }, 'mine'],
    [{ kind: 'sponsor', team: false, followed: false }, 'sponsor'],
    [{ kind: null, team: false, followed: true }, 'mine'],
    [{ kind: 'x', team: false, followed: false }, 'other'],
  ])('class of %j: %s', (b, c) => expect(fleetClass(b)).toBe(c));

  it('says what a hovered boat is', () => {
    expect(boats.map(hoverText).slice(0, 5)).toEqual(['Élodie Marin · rank 12 · 12.35 kt: click to show or hide its track', 'marine · rank 40', 'Amarine · rank 2', 'Outremer', 'the pilot boat · rank 1 · arrived']);
  });

  it('ends a track at the boat when its position is newer, across ±180', () => {
    expect(trackLine([{ ts: 2, lat: 0, lon: 179 }, { ts: 1, lat: 0, lon: 178 }], { lat: 0, lon: -179, at: 3 })).toEqual([[178, 0], [179, 0], [181, 0]]);
    expect(trackLine([{ ts: 2, lat: 0, lon: 179 }], { lat: 0, lon: -179, at: 1 })).toEqual([[179, 0]]);
  });
});

describe('the alarm\'s notification in the app', () => {
  it('posts once per episode and deletes when the episode ends', async () => {
    const { setFetch } = await import('../api/http');
    const { page } = await import('../state/page');
    const { Notices } = await import('./controller');
    const calls: string[] = [];
    setFetch(async (url, init) => {
      calls.push(`${init?.method ?? 'GET'} ${url} ${init?.body ?? ''}`);
      return new Response(null, { status: 204 });
    });
    const sailCheck = { wrong: true, sail: 5, best: 3, lossPct: 3.26, twa: 61.6, tws: 14.04, since: '2026-09-27T11:52:00Z', gameFlag: false };
    const link = (check: SailCheck) => gameLink(boat({ sailCheck: check }) as never, 'vr', null);
    page.update((s) => ({ inApp: true, game: { ...s.game, link: link(sailCheck) } }));
    const n = new Notices();
    n.update(true);
    n.update(true);
    page.update((s) => ({ game: { ...s.game, link: link({ ...sailCheck, sail: 3, best: 5 }) } }));
    n.update(true);
    n.update(false);
    await new Promise((r) => setTimeout(r, 0));
    expect(calls).toEqual([
      'POST /api/app/alarm {"title":"Wrong sail: Code 0 −3.3 %","body":"the Code 0 is 3.3 % slower than the Staysail (TWA 62°, 14.0 kt)","notify":true}',
      'DELETE /api/app/alarm ',
      'POST /api/app/alarm {"title":"Wrong sail: Staysail −3.3 %","body":"the Staysail is 3.3 % slower than the Code 0 (TWA 62°, 14.0 kt)","notify":true}',
      'DELETE /api/app/alarm ',
    ]);
  });
});

describe("the game boat's title", () => {
  it.each([
    // following the game with its fix: the router starts at the boat, and a click follows it in the readout
    [true, true, false, ': the router starts here; click to show its track in the game and follow the boat in the readout'],
    [true, true, true, ': the router starts here; click to hide its track'],
    [true, false, false, '; click to show its track in the game'],
    [false, true, false, '; click to show its track in the game'],
    [false, false, true, '; click to hide its track'],
  ])('following %s, a fix %s, the track shown %s', async (follow, fix, trackShown, end) => {
    const { page } = await import('../state/page');
    const { boatTitle } = await import('./draw');
    page.update((s) => ({ router: { ...s.router, follow }, game: { ...s.game, link: gameLink(boat() as never, 'vr', null), fix: fix ? { lat: 46, lon: -4 } : null, trackShown } }) as never);
    expect(boatTitle(page.getState())).toMatch(/^the boat in the game, at its calculation of .* · heading 250° · TWA \+120° · [^·]+$/);
    expect(boatTitle(page.getState()).endsWith(end)).toBe(true);
  });

  it('reads in the page language', async () => {
    const { page } = await import('../state/page');
    const { boatTitle } = await import('./draw');
    const { setMessages } = await import('../state/messages');
    const fr = (await import('../messages/fr.json')).default as Record<string, string>;
    page.update((s) => ({ router: { ...s.router, follow: true }, game: { ...s.game, link: gameLink(boat({ twa: -35 }) as never, 'vr', null), fix: { lat: 46, lon: -4 }, trackShown: false } }) as never);
    setMessages('fr', fr);
    try {
      expect(boatTitle(page.getState())).toMatch(/ · cap 250° · TWA -35° · .* : le routeur part d’ici ; cliquez pour montrer sa trace dans le jeu et suivre le bateau dans la lecture$/);
    } finally {
      setMessages('en', {});
    }
  });
});
