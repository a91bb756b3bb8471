import { describe, expect, it } from 'vitest';
import { WORLD_SIN, inSinBox, reseedParticle, reseedPlan, sinBox, type SinBox } from './particles';

// A repeatable source of numbers in [0, 1).
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const box = (west: number, east: number, south: number, north: number): SinBox => sinBox({ west, east, south, north });
const wrap = (lon: number) => lon - 360 * Math.floor((lon + 180) / 360);

// Particles spread evenly over the last frame's box, the ones past its count left piled up where an
// older view had them; one frame of the rule; then the active ones counted in a grid of cells of
// equal area over the new box, against the even spread (dense sampling: every particle counted).
function frame(prev: SinBox, prevCount: number, next: SinBox, count: number, seed = 1) {
  const r = random(seed);
  const lon: number[] = [];
  const sin: number[] = [];
  for (let i = 0; i < Math.max(prevCount, count); i++) {
    const stale = i >= prevCount;
    lon.push(wrap(stale ? 100 + r() : prev.west + (prev.east - prev.west) * r()));
    sin.push(stale ? 0.1 + 0.01 * r() : prev.sinS + (prev.sinN - prev.sinS) * r());
  }
  const plan = reseedPlan(prev, prevCount, next, count);
  for (let i = 0; i < count; i++) {
    const moved = reseedParticle(plan, next, i, lon[i], sin[i], r);
    if (moved) [lon[i], sin[i]] = moved;
  }
  const G = 6;
  const cells = new Array<number>(G * G).fill(0);
  let outside = 0;
  for (let i = 0; i < count; i++) {
    if (!inSinBox(lon[i], sin[i], next)) {
      outside++;
      continue;
    }
    let d = lon[i] - next.west;
    d -= 360 * Math.floor(d / 360);
    const cx = Math.min(G - 1, Math.floor((d / (next.east - next.west)) * G));
    const cy = Math.min(G - 1, Math.floor(((sin[i] - next.sinS) / (next.sinN - next.sinS)) * G));
    cells[cy * G + cx]++;
  }
  const even = count / (G * G);
  return { plan, outside, worst: Math.max(...cells.map((c) => Math.abs(c - even))) / Math.sqrt(even) };
}

describe('particles after a new spawn box', () => {
  const close = box(-25, -15, 40, 48);
  const view = box(-40, 0, 30, 55);
  it.each([
    ['a zoom out from the area viewed close in', close, 20_000, view, 20_000],
    ['a zoom out below zoom 3 (the whole world, more particles)', close, 20_000, box(-180, 180, -80, 80), 30_000],
    ['a zoom in', view, 20_000, close, 20_000],
    ['a pan by a third of the view', view, 20_000, box(-27, 13, 33, 58), 20_000],
    ['a pan whose new box starts where the old one ended', view, 20_000, box(0, 40, 30, 55), 20_000],
    ['a pan across 180°, the last box a turn to the west', box(-200, -170, 10, 40), 20_000, box(165, 195, 12, 42), 20_000],
    ['a jump to another ocean', view, 20_000, box(150, 190, -40, -10), 20_000],
    ['more particles over the same box (those past the last count lay elsewhere)', view, 8_000, view, 20_000],
    ['fewer over the same box', view, 30_000, view, 20_000],
    ['the first frame, after the even spread over the sphere', WORLD_SIN, 65_536, close, 20_000],
  ])('%s: the new box evenly filled at once', (_, prev, prevCount, next, count) => {
    const f = frame(prev, prevCount, next, count);
    expect(f.plan.reseed).toBe(true);
    expect(f.outside).toBe(0);
    // within five standard deviations of an even spread, in every cell
    expect(f.worst).toBeLessThan(5);
  });

  it('leaves the particles alone while the box and the count stay', () => {
    const plan = reseedPlan(view, 20_000, { ...view }, 20_000);
    expect(plan.reseed).toBe(false);
    expect(reseedParticle(plan, view, 5, -20, 0.6, random(2))).toBeNull();
  });

  it('keeps every particle in both boxes where the new one wants them as densely or more', () => {
    // zoom in: the common part is the new box, denser now, so nothing in it goes
    expect(reseedPlan(view, 20_000, close, 20_000).keep).toBe(1);
    // zoom out: of the particles in the old box, its share of the new one stays
    const out = reseedPlan(close, 20_000, view, 20_000);
    const area = (b: SinBox) => (b.east - b.west) * (b.sinN - b.sinS);
    expect(out.keep).toBeCloseTo(area(close) / area(view), 12);
  });
});
