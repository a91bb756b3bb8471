import { describe, expect, it } from 'vitest';
import type { GridHeader } from '../api/types';
import { FieldFrameCache, type CacheIO, type Decoded, type TextureIO } from './cache';
import { bracket, frameKey, listFrame, parseFrameKey, runFrame } from './frames';

const H = 3_600_000;
const CYCLE = Date.parse('2026-09-27T06:00:00Z');
const header: GridHeader = { nx: 4, ny: 3, lo1: 0, la1: 10, dx: 1, dy: 1, globalGrid: false };

describe('frame keys', () => {
  it('join model, cycle and lead; a blended one carries cycle+blend/lead@weight and parses back', () => {
    const blend = { cycle: CYCLE - 6 * H, lead: 9, weight: 0.25 };
    const key = frameKey('gfs', CYCLE, 3, blend);
    expect(key).toBe('gfs/2026-09-27T06:00:00Z+2026-09-27T00:00:00Z/9@0.25/3');
    expect(parseFrameKey(key)).toEqual({ model: 'gfs', cycle: CYCLE, lead: 3, blend });
    expect(parseFrameKey('ecmwf-ifs/2026-09-27T06:00:00Z/12')).toEqual({ model: 'ecmwf-ifs', cycle: CYCLE, lead: 12 });
  });
});

describe('bracket', () => {
  const run = { model: 'gfs', cycle: CYCLE, leads: [0, 3, 6] };
  it.each([
    ['before the first lead', -1, [0, 0, 0]],
    ['at the first lead', 0, [0, 0, 0]],
    ['between leads', 4, [3, 6, 1 / 3]],
    ['after the last lead', 9, [6, 6, 0]],
  ])('%s', (_, hours, [a, b, mix]) => {
    const br = bracket(CYCLE + hours * H, run, null)!;
    expect([br.a.lead, br.b.lead]).toEqual([a, b]);
    expect(br.mix).toBeCloseTo(mix, 9);
  });

  it('mixes the frames of two runs between their valid times', () => {
    const frames = [
      listFrame('gfs', { valid: '2026-09-27T12:00:00Z', cycle: '2026-09-27T00:00:00Z', lead: 12 })!,
      listFrame('gfs', { valid: '2026-09-27T15:00:00Z', cycle: '2026-09-27T06:00:00Z', lead: 9 })!,
    ];
    const br = bracket(Date.parse('2026-09-27T13:00:00Z'), run, frames)!;
    expect([br.a.key, br.b.key]).toEqual(['gfs/2026-09-27T00:00:00Z/12', 'gfs/2026-09-27T06:00:00Z/9']);
    expect(br.mix).toBeCloseTo(1 / 3, 9);
    expect(bracket(Date.parse('2026-09-27T11:00:00Z'), run, frames)!.b.key).toBe(frames[0].key);
    expect(bracket(Date.parse('2026-09-27T16:00:00Z'), run, frames)!.a.key).toBe(frames[1].key);
    expect(bracket(0, null, null)).toBeNull();
  });
});

// A fake fetch (answers released by hand), a fake clock for the debounce, fake textures.
function harness(format: 'png' | 'values' = 'png') {
  const pending: { url: string; resolve: (d: Decoded) => void; reject: (e: Error) => void; signal: AbortSignal }[] = [];
  let timers: { at: number; fn: () => void; id: number }[] = [];
  let now = 0;
  let next = 1;
  const asked: string[] = [];
  const io: CacheIO = {
    image: (q, signal) =>
      new Promise((resolve, reject) => {
        asked.push(`${q.variable} ${q.model} +${q.lead}${q.cmp ? ` cmp ${q.cmp}` : ''}${q.blend ? ` blend ${q.blend.lead}` : ''}`);
        pending.push({ url: `${q.lead}`, resolve: resolve as never, reject, signal });
      }),
    values: (q, signal) =>
      new Promise((resolve, reject) => {
        asked.push(`${q.variable} ${q.model} +${q.lead} values`);
        pending.push({ url: `${q.lead}`, resolve: resolve as never, reject, signal });
      }),
    setTimer: (fn, ms) => {
      const id = next++;
      timers.push({ at: now + ms, fn, id });
      return id;
    },
    clearTimer: (id) => {
      timers = timers.filter((t) => t.id !== id);
    },
  };
  const released: number[] = [];
  let made = 0;
  const textures: TextureIO<number> = { upload: () => ++made, release: (_gl, t) => released.push(t) };
  const cache = new FieldFrameCache<number>('test', 'wind', format, true, io, textures);
  const errors: string[] = [];
  cache.onError = (e) => errors.push(e.message);
  cache.attach({} as WebGL2RenderingContext);
  const answer = async (lead: string) => {
    const i = pending.findIndex((p) => p.url === lead && !p.signal.aborted);
    const [p] = pending.splice(i, 1);
    p.resolve(format === 'values' ? { header, values: new Float32Array(12) } : { header, image: {} as ImageBitmap });
    await Promise.resolve();
    await Promise.resolve();
  };
  const advance = (ms: number) => {
    now += ms;
    for (const t of timers.filter((x) => x.at <= now)) {
      timers = timers.filter((x) => x !== t);
      t.fn();
    }
  };
  return { cache, asked, pending, answer, advance, released, errors };
}

const leads = Array.from({ length: 40 }, (_, i) => i);
const run = { model: 'gfs', cycle: CYCLE, leads };

describe('FieldFrameCache', () => {
  it('fetches the pair and one frame ahead, two at a time', async () => {
    const h = harness();
    h.cache.setTime(CYCLE + 2.5 * H);
    h.cache.setRun(run);
    expect(h.asked).toEqual(['wind gfs +2', 'wind gfs +3']);
    await h.answer('2');
    expect(h.asked).toEqual(['wind gfs +2', 'wind gfs +3', 'wind gfs +4']);
    await h.answer('3');
    expect(h.cache.status()).toBe('ready');
    expect(h.cache.frame()!.mix).toBeCloseTo(0.5, 9);
  });

  it('looks 4 frames ahead while playing', async () => {
    const h = harness();
    h.cache.setTime(CYCLE);
    h.cache.setRun(run);
    h.cache.setLookAhead(4);
    await h.answer('0');
    await h.answer('1');
    await h.answer('2');
    await h.answer('3');
    await h.answer('4');
    // The time sits on the first lead: it alone, then four ahead.
    expect(h.asked.map((a) => a.split('+')[1])).toEqual(['0', '1', '2', '3', '4']);
  });

  it('starts no fetch while the time is dragged, until 150 ms of rest', async () => {
    const h = harness();
    h.cache.setTime(CYCLE);
    h.cache.setRun(run);
    await h.answer('0');
    await h.answer('1');
    const before = h.asked.length;
    for (let k = 0; k < 10; k++) {
      h.cache.setTime(CYCLE + (10 + k) * H + 0.5 * H);
      h.advance(50);
    }
    expect(h.asked.length).toBe(before);
    h.advance(150);
    expect(h.asked.slice(before)).toEqual(['wind gfs +19', 'wind gfs +20']);
  });

  it('fetches at once when both frames of the new pair are loaded', async () => {
    const h = harness();
    h.cache.setTime(CYCLE + 0.5 * H);
    h.cache.setRun(run);
    await h.answer('0');
    await h.answer('1');
    await h.answer('2');
    const before = h.asked.length;
    h.cache.setTime(CYCLE + 1.5 * H); // pair 1, 2: both loaded
    expect(h.asked.slice(before)).toEqual(['wind gfs +3']);
  });

  it('aborts fetches no longer wanted and drops late answers', async () => {
    const h = harness();
    h.cache.setTime(CYCLE);
    h.cache.setRun(run);
    const first = h.pending.slice();
    h.cache.setTime(CYCLE + 20 * H);
    h.advance(150);
    expect(first.every((p) => p.signal.aborted)).toBe(true);
    first[0].resolve({ header, image: {} as ImageBitmap });
    await Promise.resolve();
    expect(h.cache.hasTexture('gfs/2026-09-27T06:00:00Z/0')).toBe(false);
    // An answer after the variable changed is dropped too.
    const p = h.pending.find((x) => !x.signal.aborted)!;
    h.cache.setVariable('wind-diff', { model: 'ecmwf-ifs', cycle: CYCLE });
    p.resolve({ header, image: {} as ImageBitmap });
    await Promise.resolve();
    expect(h.cache.counts.textures).toBe(0);
  });

  it('evicts the least recently used texture past 16, never a wanted one', async () => {
    const h = harness();
    h.cache.setRun(run);
    for (let lead = 0; lead < 17; lead++) {
      h.cache.setTime(CYCLE + lead * H);
      h.advance(150);
      while (h.pending.some((p) => !p.signal.aborted)) await h.answer(h.pending.find((p) => !p.signal.aborted)!.url);
    }
    expect(h.cache.counts.textures).toBeLessThanOrEqual(16);
    expect(h.cache.hasTexture('gfs/2026-09-27T06:00:00Z/0')).toBe(false);
    expect(h.cache.hasTexture('gfs/2026-09-27T06:00:00Z/1')).toBe(false);
    expect(h.cache.hasTexture('gfs/2026-09-27T06:00:00Z/16')).toBe(true);
    expect(h.cache.hasTexture('gfs/2026-09-27T06:00:00Z/17')).toBe(true);
    expect(h.released.length).toBeGreaterThan(0);
  });

  it('past 16 textures keeps the wanted ones though they are the least recently used', async () => {
    const h = harness();
    h.cache.setRun(run);
    const key = (lead: number) => `gfs/2026-09-27T06:00:00Z/${lead}`;
    const visit = async (lead: number) => {
      h.cache.setTime(CYCLE + (lead + 0.5) * H);
      h.advance(150);
      while (h.pending.some((p) => !p.signal.aborted)) await h.answer(h.pending.find((p) => !p.signal.aborted)!.url);
      void h.cache.counts; // drawn: the answers become textures
    };
    // six places in turn, three frames each: the first place's frames go first
    for (const lead of [0, 7, 14, 21, 28, 35]) await visit(lead);
    expect([0, 1, 2].map((l) => h.cache.hasTexture(key(l)))).toEqual([false, false, true]);
    // back to the start: frame 2, the oldest of all, is wanted again beside 1 and 3, fetched now
    await visit(1);
    expect(h.cache.counts.textures).toBeLessThanOrEqual(16);
    expect([1, 2, 3].map((l) => h.cache.hasTexture(key(l)))).toEqual([true, true, true]);
    expect(h.cache.status()).toBe('ready');
  });

  it('empties and fetches again when the compared model changes', async () => {
    const h = harness();
    h.cache.setVariable('wind-diff', { model: 'ecmwf-ifs', cycle: CYCLE });
    h.cache.setTime(CYCLE);
    h.cache.setRun(run);
    await h.answer('0');
    await h.answer('1');
    expect(h.cache.counts.textures).toBe(2);
    h.cache.setVariable('wind-diff', { model: 'icon-eu', cycle: CYCLE });
    expect(h.cache.counts.textures).toBe(0);
    expect(h.asked.slice(-2)).toEqual(['wind-diff gfs +0 cmp icon-eu', 'wind-diff gfs +1 cmp icon-eu']);
  });

  it('asks values without the blend, and keeps at most 8 decimated grids', async () => {
    const h = harness('values');
    h.cache.setRun(run);
    h.cache.setFrames([
      { valid: '2026-09-27T06:00:00Z', cycle: '2026-09-27T06:00:00Z', lead: 0, blend: { cycle: '2026-09-27T00:00:00Z', lead: 6, weight: 0.5 } },
      { valid: '2026-09-27T07:00:00Z', cycle: '2026-09-27T06:00:00Z', lead: 1 },
    ]);
    h.cache.setTime(CYCLE);
    expect(h.asked[0]).toBe('wind gfs +0 values');
    for (let k = 0; k < 10; k++) {
      h.cache.setTime(CYCLE + k * H);
      h.advance(150);
      while (h.pending.some((p) => !p.signal.aborted)) await h.answer(h.pending.find((p) => !p.signal.aborted)!.url);
    }
    expect(h.cache.counts.grids).toBeLessThanOrEqual(8);
  });

  it('reports failures and moves on; a disabled cache fetches nothing', async () => {
    const h = harness();
    h.cache.setTime(CYCLE);
    h.cache.setRun(run);
    h.pending[0].reject(new Error('grid wind 2026092706 +0 h: 500'));
    await Promise.resolve();
    await Promise.resolve();
    expect(h.errors).toEqual(['grid wind 2026092706 +0 h: 500']);
    const g = harness();
    g.cache.setEnabled(false);
    g.cache.setTime(CYCLE);
    g.cache.setRun(run);
    expect(g.asked).toEqual([]);
    g.cache.setEnabled(true);
    expect(g.asked).toHaveLength(2);
  });

  it('draws the one loaded frame alone with mix 0', async () => {
    const h = harness();
    h.cache.setTime(CYCLE + 0.5 * H);
    h.cache.setRun(run);
    await h.answer('1');
    const f = h.cache.frame()!;
    expect([f.mix, f.lead0, f.lead1, f.tex0 === f.tex1]).toEqual([0, 1, 1, true]);
    expect(h.cache.status()).toBe('loading');
    expect(runFrame('gfs', CYCLE, 1).key).toBe('gfs/2026-09-27T06:00:00Z/1');
  });
});
