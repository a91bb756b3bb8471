import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { alongRadius, stateAt, thinIsochrones } from './display';
import { isochroneFeatures } from '../map/draw';
import type { RoutePoint } from './answer';
import type { Isochrone } from '../../state/routing';

const pt = (t: number, over: Partial<RoutePoint>): RoutePoint => ({ t: new Date(t).toISOString(), lat: 0, lon: 0, heading: 90, twa: 100, steer: 'twa', tack: 'port', sail: 1, speed: 10, foils: 0.5, twd: 0, tws: 10, maneuvers: [], charged: 0, penalty: 0, stamina: 100, ...over });

describe('the state at a time', () => {
  const H = 3600_000;
  const pts = [pt(0, { twd: 350, lat: 0, lon: 0, tws: 10, stamina: 100, penalty: 100, charged: 200 }), pt(H, { twd: 10, lat: 1, lon: 2, tws: 20, stamina: 80, sail: 5 })];
  const times = [0, H];
  it.each([
    ['halfway, TWD the short way', H / 2, { twd: 0, lat: 0.5, lon: 1, tws: 15, stamina: 90, sail: 1, penalty: 0 }],
    ['100 s in, the penalty counting down', 100_000, { penalty: 200 }],
    ['at the start', 0, { twd: 350, penalty: 300 }],
    ['at the end, inclusive', H, { twd: 10, sail: 5, lat: 1 }],
  ])('%s', (_, t, want) => {
    const s = stateAt(pts, times, t)!;
    for (const [k, v] of Object.entries(want)) expect(s[k as keyof typeof s]).toBeCloseTo(v as number, 9);
  });
  it('none before the start or after the end', () => {
    expect(stateAt(pts, times, -1)).toBeNull();
    expect(stateAt(pts, times, H + 1)).toBeNull();
  });
});

describe('along the route', () => {
  it.each([
    [100, 57.735],
    [10, 20],
    [1000, 240],
  ])('a front %d nm out keeps %d nm', (d, r) => expect(alongRadius(d)).toBeCloseTo(r, 3));
});

// Arcs of points around the start (0, 0) at radius r nm, every `step` degrees of bearing.
function arc(hours: number, r: number, step: number, from = -60, to = 60): Isochrone {
  const line: [number, number][] = [];
  for (let a = from; a <= to; a += step) line.push([(r / 60) * Math.sin((a * Math.PI) / 180), (r / 60) * Math.cos((a * Math.PI) / 180)]);
  return { t: new Date(Date.UTC(2026, 8, 29, 0) + hours * 3600_000).toISOString(), hours, lines: [line] };
}

describe('isochrone thinning', () => {
  const start = { lat: 0, lon: 0 };
  it('keeps fronts that are well apart whole', () => {
    const out = thinIsochrones([arc(1, 10, 2), arc(2, 20, 2)], start);
    expect(out.map((f) => f.lines.map((l) => l.length))).toEqual([[61], [61]]);
  });
  it('drops a front lying on the one before, and one within 1 nm of a front of the last 6 h', () => {
    const out = thinIsochrones([arc(1, 10, 2), arc(2, 10.2, 2), arc(3, 30, 2), arc(4, 10.7, 2)], start);
    expect(out.map((f) => f.lines.length)).toEqual([1, 0, 1, 0]);
  });
  it('forgets fronts older than 6 h', () => {
    const out = thinIsochrones([arc(1, 10, 2), arc(2, 30, 2), arc(8, 10.7, 2)], start);
    expect(out[2].lines.map((l) => l.length)).toEqual([61]);
  });
  it('breaks a line at a gap wider than the limit', () => {
    const iso = arc(1, 50, 1);
    // take out bearings −5° … 5°: a gap of about 10 nm in a line of 0.87 nm steps (limit 5 nm)
    iso.lines[0] = iso.lines[0].filter((_, i) => i < 55 || i > 65);
    expect(thinIsochrones([iso], start)[0].lines.map((l) => l.length)).toEqual([55, 55]);
  });
  it('breaks a line where the distance from the start jumps', () => {
    // 3 nm apart (under the 5 nm gap limit) but straight out from the start
    const a = arc(1, 50, 1, -30, 0).lines[0];
    const b = arc(1, 53, 1, 0, 30).lines[0];
    const out = thinIsochrones([{ ...arc(1, 50, 1), lines: [[...a, ...b]] }], start);
    expect(out[0].lines.map((l) => l.length)).toEqual([31, 31]);
  });
});

// The rules as written, point by point against every earlier point and segment: the grids, the
// selection of the median and the distances made on demand must give exactly this.
function thinPlainly(isochrones: Isochrone[], start: { lat: number; lon: number }): [number, number][][][] {
  const r = Math.PI / 180;
  const polar = ([lon, lat]: [number, number]) => {
    const dl = (lon - start.lon) * r;
    const h = Math.sin((lat * r - start.lat * r) / 2) ** 2 + Math.cos(start.lat * r) * Math.cos(lat * r) * Math.sin(dl / 2) ** 2;
    const d = 2 * 3440.065 * Math.asin(Math.min(1, Math.sqrt(h)));
    const b = Math.atan2(Math.sin(dl) * Math.cos(lat * r), Math.cos(start.lat * r) * Math.sin(lat * r) - Math.sin(start.lat * r) * Math.cos(lat * r) * Math.cos(dl));
    return { x: lon * 60 * Math.cos(lat * r), y: lat * 60, d, b };
  };
  const segDist = (p: { x: number; y: number }, a: { x: number; y: number }, b: { x: number; y: number }) => {
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const l = dx * dx + dy * dy;
    const u = l > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l)) : 0;
    return Math.hypot(p.x - a.x - u * dx, p.y - a.y - u * dy);
  };
  const out: [number, number][][][] = [];
  const earlier: { t: number; pts: { x: number; y: number }[] }[] = [];
  let refSegs: [{ x: number; y: number }, { x: number; y: number }][] = [];
  for (const iso of isochrones) {
    const t = Date.parse(iso.t);
    const lines = iso.lines.map((l) => l.map(polar));
    const lengths = lines.flatMap((l) => l.slice(1).map((p, i) => Math.hypot(p.x - l[i].x, p.y - l[i].y))).sort((a, b) => a - b);
    const m = lengths.length;
    const gap = Math.max(5, 4 * (m ? (m % 2 ? lengths[m >> 1] : (lengths[m / 2 - 1] + lengths[m / 2]) / 2) : 0));
    const recent = earlier.filter((f) => f.t >= t - 6 * 3600_000).flatMap((f) => f.pts);
    const kept: [number, number][][] = [];
    const keptPolar: { x: number; y: number }[][] = [];
    iso.lines.forEach((l, li) => {
      let part: number[] = [];
      const flush = () => {
        if (part.length >= 2) {
          kept.push(part.map((i) => l[i]));
          keptPolar.push(part.map((i) => lines[li][i]));
        }
        part = [];
      };
      l.forEach((_, i) => {
        const p = lines[li][i];
        if (refSegs.some(([a, b]) => segDist(p, a, b) <= 0.4) || recent.some((q) => (q.x - p.x) ** 2 + (q.y - p.y) ** 2 <= 1)) return flush();
        if (part.length) {
          const q = lines[li][part[part.length - 1]];
          let db = Math.abs(p.b - q.b);
          if (db > Math.PI) db = 2 * Math.PI - db;
          if (Math.hypot(p.x - q.x, p.y - q.y) > gap || Math.abs(p.d - q.d) > 3 * Math.min(p.d, q.d) * db + 1) flush();
        }
        part.push(i);
      });
      flush();
    });
    out.push(kept);
    refSegs = keptPolar.flatMap((l) => l.slice(1).map((p, i) => [l[i], p] as [{ x: number; y: number }, { x: number; y: number }]).filter(([a, b]) => Math.hypot(a.x - b.x, a.y - b.y) <= gap));
    earlier.push({ t, pts: lines.flat() });
  }
  return out;
}

describe('isochrone thinning against the rules applied plainly', () => {
  // Fronts that stall, fold back onto older ones, wobble, have holes and jumps, and cross ±180.
  const fronts = (seed: number, count: number, n: number, lon0: number) => wobbly(seed, count, n, 40, lon0, false);
  it.each([
    ['dense fronts, each point compared with the last hours', 1, 40, 300, -5],
    ['wide fronts across the antimeridian', 7, 25, 300, 179.9],
    ['a long search whose window of points moves many times', 3, 90, 300, 20],
  ])('%s', (_, seed, count, n, lon0) => {
    const isos = fronts(seed, count, n, lon0);
    const start = { lat: 40, lon: lon0 };
    expect(thinIsochrones(isos, start).map((f) => f.lines)).toEqual(thinPlainly(isos, start));
  }, 30_000);
});

// The thinned fronts of a few generated answers as the implementation gave them when they were
// taken (test/fixtures/route/thinned-fronts.json), so that a faster form keeps its output exactly.
// Per answer the fronts are joined by ",", a front's kept lines by " ", each line written as
// "line:first+count" of the answer's own line it is a run of.

const T = Date.UTC(2026, 8, 29, 12);
const at = (hours: number) => new Date(T + hours * 3600_000).toISOString();

// The benchmark's shape: half circles around the start, `step` degrees apart.
function halfCircles(count: number, n: number, step: number): Isochrone[] {
  return Array.from({ length: count }, (_, j) => {
    const k = j + 1;
    const line = Array.from({ length: n }, (_, i) => [-5 - k * step * Math.cos((i / n) * Math.PI - Math.PI / 2), 46 + k * step * Math.sin((i / n) * Math.PI - Math.PI / 2)] as [number, number]);
    return { t: at(k), hours: k, lines: [line] };
  });
}

// Fronts that stall, fold back onto older ones, wobble, have holes and jumps; `wrap` puts longitudes
// into [-180, 180) as the server sends them, so that a front crossing 180° jumps by 360°.
function wobbly(seed: number, count: number, n: number, lat0: number, lon0: number, wrap: boolean): Isochrone[] {
  let s = seed;
  const rnd = () => (s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 2 ** 32;
  let radius = 5;
  const fronts: Isochrone[] = [];
  for (let k = 0; k < count; k++) {
    radius = Math.max(2, radius + (rnd() < 0.25 ? -0.6 + rnd() : 1 + rnd() * 8));
    const lines: [number, number][][] = [[]];
    for (let i = 0; i < n; i++) {
      if (rnd() < 0.01) lines.push([]);
      if (rnd() < 0.03) continue;
      const a = ((i / n) * 200 - 100) * (Math.PI / 180);
      const rr = radius * (1 + 0.05 * Math.sin(i / 7 + k)) + (rnd() < 0.02 ? 6 * rnd() : 0);
      let lon = lon0 + ((rr / 60) * Math.sin(a)) / Math.cos((lat0 * Math.PI) / 180);
      if (wrap) lon = ((((lon + 180) % 360) + 360) % 360) - 180;
      const p: [number, number] = [lon, lat0 + (rr / 60) * Math.cos(a)];
      lines[lines.length - 1].push(p);
      if (rnd() < 0.02) lines[lines.length - 1].push([p[0], p[1]]);
    }
    fronts.push({ t: at((k + 1) * (rnd() < 0.1 ? 1.5 : 1) * (1 + Math.floor(k / 20)) / 2), hours: k + 1, lines });
  }
  return fronts.sort((a, b) => Date.parse(a.t) - Date.parse(b.t));
}

// Small fronts at the edges: none, empty lines, a single point, coinciding points, a front given
// twice, a front at the time of the one before, points at 1 nm and 0.4 nm in the plane.
function edges(): Isochrone[] {
  const line = (lat: number, n: number, d = 0.05): [number, number][] => Array.from({ length: n }, (_, i) => [i * d, lat]);
  const twice = (l: [number, number][]) => l.flatMap((p) => [p, [p[0], p[1]] as [number, number]]);
  return [
    { t: at(0), hours: 0, lines: [] },
    { t: at(0.5), hours: 0.5, lines: [[]] },
    { t: at(1), hours: 1, lines: [[[0, 0]]] },
    { t: at(1.5), hours: 1.5, lines: [[[0, 1], [0, 1]], [[0, 2]], line(3, 5)] },
    { t: at(2), hours: 2, lines: [twice(line(4, 30))] },
    { t: at(2.5), hours: 2.5, lines: [twice(line(4, 30))] },
    { t: at(2.5), hours: 2.5, lines: [line(5, 30), [], line(6, 3)] },
    { t: at(3), hours: 3, lines: [Array.from({ length: 12 }, () => [1, 7] as [number, number])] },
    { t: at(3.5), hours: 3.5, lines: [line(5 + 1 / 60, 30), line(6 + 0.4 / 60, 30), line(7 + 0.4 / 60, 12, 0.001)] },
    { t: at(4), hours: 4, lines: [line(3 + 1 / 60, 5), line(5 - 1 / 60, 30, 1 / 60)] },
    { t: at(9), hours: 9, lines: [line(5, 30), line(6 - 0.4 / 60, 30)] },
    // 7 h on, only the front before can drop these: they lie 0.4 nm from its segment
    { t: at(20), hours: 20, lines: [[[0, 0], [0.05, 0]]] },
    { t: at(27), hours: 27, lines: [line(0.4 / 60, 3, 0.01), line(0.4 / 60 + 1e-9, 3, 0.01)] },
  ];
}

const pinnedCases: [string, Isochrone[], { lat: number; lon: number }][] = [
  ['half circles, as the benchmark draws them', halfCircles(30, 400, 0.2), { lat: 46, lon: -5 }],
  ['half circles closer than 1 nm', halfCircles(30, 400, 0.01), { lat: 46, lon: -5 }],
  ['wobbly fronts at 40° N', wobbly(1, 40, 300, 40, -5, false), { lat: 40, lon: -5 }],
  ['wobbly fronts over 180°, longitudes past 180', wobbly(7, 40, 300, -30, 179.9, false), { lat: -30, lon: 179.9 }],
  ['wobbly fronts over 180°, longitudes wrapped', wobbly(7, 40, 300, -30, 179.9, true), { lat: -30, lon: 179.9 }],
  ['wobbly fronts near the pole, a long search', wobbly(3, 90, 200, 84, 20, false), { lat: 84, lon: 20 }],
  ['fronts at the edges', edges(), { lat: -10, lon: 0 }],
];

describe('isochrone thinning as it was taken', () => {
  const pinned = JSON.parse(readFileSync(new URL('../../../test/fixtures/route/thinned-fronts.json', import.meta.url), 'utf8')) as Record<string, string>;
  it.each(pinnedCases)('%s', (name, isos, start) => {
    const thin = thinIsochrones(isos, start);
    expect(thin.map((f) => [f.t, f.hours])).toEqual(isos.map((f) => [Date.parse(f.t), f.hours]));
    const runs = thin.map((f, k) =>
      f.lines
        .map((l) => {
          const li = isos[k].lines.findIndex((src) => src.includes(l[0]));
          const src = isos[k].lines[li];
          const from = src.indexOf(l[0]);
          // the points are the answer's own, and a line kept whole is the answer's line itself
          expect(l).toEqual(src.slice(from, from + l.length));
          l.forEach((p, i) => expect(p).toBe(src[from + i]));
          if (l.length === src.length) expect(l).toBe(src);
          return `${li}:${from}+${l.length}`;
        })
        .join(' '),
    );
    expect(runs.join(',')).toBe(pinned[name]);
  });
});

describe('major isochrones', () => {
  const front = (t: string, hours: number) => ({ t, hours, lines: [[[0, 0], [1, 1]] as [number, number][]] });
  it.each([
    ['the live search: hours rounded to a multiple of 6', false, [front('2026-09-29T05:50:00Z', 5.83), front('2026-09-29T06:10:00Z', 6.2), front('2026-09-29T06:40:00Z', 6.6), front('2026-09-29T00:20:00Z', 0.3)], [true, true, false, false]],
    ['an answer: local 00, 06, 12 and 18 h on the minute', true, [front('2026-09-29T06:00:00', 1), front('2026-09-29T06:10:00', 1.2), front('2026-09-29T13:00:00', 8), front('2026-09-30T00:00:00', 19)], [true, false, false, true]],
  ])('%s', (_, local, fronts, majors) => expect(isochroneFeatures(fronts, local).map((f) => f.properties.major)).toEqual(majors));
});
