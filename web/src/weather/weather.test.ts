import { describe, expect, it } from 'vitest';
import type { GridHeader } from '../api/types';
import { decimate, decodeByte, gridPosition, sampleScalar, decodeWind } from './grid';
import { SCALES, extendedSinebow, fieldColour, legendStrip, scaleColour, sinebow } from './colours';
import { barbOf, featherSide, placeAnchors, placementKey } from './glyphs';
import { elapsedFrames, fadeByte, particleCounts, spawnBox, subSteps } from './particles';
import { Segments, cellSegments, joinSegments, landRaster, rasterLand, strideFor, traceIsobars } from './isobars';
import { blendCentres, centreLeads, filterCentres, greatCircleKm } from './centres';
import { coverageOutline, effectiveOverlay, layerPlan, pressureText } from './rules';
import type { ValueGrid } from './grid';
import type { LoadedRun } from '../api/types';

describe('decimation', () => {
  const h = (nx: number, global: boolean): GridHeader => ({ nx, ny: 3, lo1: 0, la1: 10, dx: 1, dy: 1, globalGrid: global });
  it.each([
    [4, true, true],
    [5, true, false],
    [4, false, false],
  ])('nx %s global %s wraps %s', (nx, global, wraps) => {
    const v = new Float32Array(nx * 3).map((_, i) => i);
    const g = decimate(v, h(nx, global));
    expect(g.wrap).toBe(wraps);
    expect([g.nx, g.ny, g.dx, g.dy]).toEqual([Math.ceil(nx / 2), 2, 2, 2]);
    expect(g.values[0]).toBe(0);
    expect(g.values[g.nx]).toBe(2 * nx); // row 2 of the source
  });
});

describe('colours', () => {
  it.each([
    ['pressure', 920, [40, 0, 0]],
    ['pressure', 1013, [241, 254, 18]],
    ['pressure', 2000, [255, 255, 255]],
    ['temp', 0, [21, 84, 187]],
    ['temp', -100, [37, 4, 42]],
    ['diff', 0, [247, 247, 247]],
    ['rain', Math.log10(2.5), [245, 225, 50]],
  ] as const)('%s at %s', (name, v, rgb) => {
    expect(scaleColour(SCALES[name], v).map((c) => Math.round(c * 255))).toEqual(rgb);
  });

  it('interpolates between stops', () => {
    expect(scaleColour(SCALES.diff, 1.25).map((c) => Math.round(c * 255))).toEqual([250, 233, 223]);
  });

  it('extended sinebow: sinebow up to 0.45, then towards white', () => {
    expect(extendedSinebow(0)).toEqual(sinebow(0));
    expect(sinebow(0).map((c) => Math.round(c * 1000) / 1000)).toEqual([0, 0, 1]);
    expect(extendedSinebow(0.45)).toEqual(sinebow(1));
    expect(extendedSinebow(1)).toEqual([1, 1, 1]);
    const ten = extendedSinebow(0.1).map((c) => Math.round(c * 255));
    expect(ten).toEqual([0, 195, 164]);
  });

  it.each([
    ['rain', 0, 0],
    ['rain', 0.05, 0],
    ['diff', 0.4, 0],
    ['diff', 5, 0.4],
    ['clouds', 100, 0.8],
    ['wind', 10, 0.4],
  ] as const)('%s %s → opacity %s', (kind, v, a) => {
    expect(fieldColour(kind, v).a).toBeCloseTo(a, 6);
  });

  it('rain of 0.1 mm/h is a faint blue', () => {
    const c = fieldColour('rain', 0.1);
    expect(c.a).toBeCloseTo(0.4, 6);
    expect(c.rgb.map((x) => Math.round(x * 255))).toEqual([130, 190, 255]);
  });

  it('the legend strip has 520 colours with the drawing opacities', () => {
    const s = legendStrip('rain');
    expect(s.length).toBe(520 * 4);
    expect(s[3]).toBe(102); // 0.1 mm/h at 0.4
    expect(legendStrip('wind')[3]).toBe(102);
  });
});

describe('grid reading (as the shaders read)', () => {
  const g = { nx: 3, ny: 2, lo1: 170, la1: 10, dx: 5, dy: 5, wrap: false };
  it('takes a negative column 360° further east on a regional grid across ±180', () => {
    expect(gridPosition(g, -175, 5)).toEqual({ c: 3, r: 1 }.c > 2 ? null : { c: 3, r: 1 });
    expect(gridPosition(g, -180, 5)).toEqual({ c: 2, r: 1 });
    expect(gridPosition(g, 0, 5)).toBeNull();
    expect(gridPosition(g, 175, 81)).toBeNull();
  });

  it('wraps the columns of a global grid', () => {
    expect(gridPosition({ nx: 360, ny: 161, lo1: 0, la1: 80, dx: 1, dy: 1, wrap: true }, -10, 0)).toEqual({ c: 350, r: 80 });
  });

  it.each([
    [0, 1, 0, 255, 0],
    [255, 1, 0, 255, 255],
    [0, 2, 0.05, 50, 0],
    [1, 2, 0.05, 50, 0.05],
    [255, 2, 0.05, 50, 50],
    [0, 3, -15, 15, NaN],
    [1, 3, -15, 15, -15],
    [255, 3, -15, 15, 15],
  ] as const)('byte %s transfer %s (%s..%s) → %s', (b, tr, min, max, v) => {
    const got = decodeByte(b, tr, min, max);
    if (Number.isNaN(v)) expect(got).toBeNaN();
    else expect(got).toBeCloseTo(v, 9);
  });

  it('a signed point counts only when no corner of frame 0, nor of frame 1 when mixed, is 0', () => {
    const geo = { nx: 2, ny: 2, lo1: 0, la1: 1, dx: 1, dy: 1, wrap: false };
    const hd: GridHeader = { nx: 2, ny: 2, lo1: 0, la1: 1, dx: 1, dy: 1, globalGrid: false, png: { transfer: 'signed', min: -15, max: 15 } };
    const full = { bytes: new Uint8Array([128, 128, 128, 128]), header: hd };
    const hole = { bytes: new Uint8Array([128, 0, 128, 128]), header: hd };
    expect(sampleScalar(geo, [full, full], 0, 0.5, 0.5)).toBeCloseTo(0, 9);
    expect(sampleScalar(geo, [hole, full], 0, 0.5, 0.5)).toBeNaN();
    expect(sampleScalar(geo, [full, hole], 0, 0.5, 0.5)).not.toBeNaN();
    expect(sampleScalar(geo, [full, hole], 0.5, 0.5, 0.5)).toBeNaN();
  });

  it('scales wind bytes by each frame’s own header', () => {
    expect(decodeWind(255, 0, { nx: 1, ny: 1, lo1: 0, la1: 0, dx: 1, dy: 1, globalGrid: true, min: [-10, -5], max: [20, 5] })).toEqual([20, -5]);
  });
});

describe('barbs', () => {
  it.each([
    [2, { staff: false, pennants: 0, longs: 0, shorts: 0 }],
    [3, { staff: true, pennants: 0, longs: 0, shorts: 1, loneShortIn: true }],
    [7, { staff: true, pennants: 0, longs: 0, shorts: 1, loneShortIn: true }],
    [8, { staff: true, pennants: 0, longs: 1, shorts: 0, loneShortIn: false }],
    [65, { staff: true, pennants: 1, longs: 1, shorts: 1, loneShortIn: false }],
  ])('%s kt', (kt, want) => {
    expect(barbOf(kt * 0.514444)).toMatchObject(want);
  });

  it('feathers go left of the wind in the north, right in the south', () => {
    expect([featherSide(45), featherSide(-45)]).toEqual([1, -1]);
  });

  it('rebuilds anchors only with a new placement key; at most 20,000 within ±84°', () => {
    const v = { zoom: 1, globe: true, centreLat: 0, bounds: { west: -180, east: 180, south: -85, north: 85 } };
    const { anchors, count } = placeAnchors(v);
    expect(count).toBeGreaterThan(100);
    expect(count).toBeLessThanOrEqual(20_000);
    const a = placementKey(v);
    expect(placementKey({ ...v, zoom: 1.2 })).toBe(a);
    expect(placementKey({ ...v, zoom: 1.6 })).not.toBe(a);
    for (let i = 0; i < count; i++) expect(anchors[2 * i]).toBeGreaterThanOrEqual(0);
  });
});

describe('particles', () => {
  it('a 100 ms frame advances 8 reference frames (not 12) in 16 sub-steps', () => {
    const r = elapsedFrames(0.1);
    expect(r).toBe(8);
    expect(subSteps(r)).toBe(16);
    expect(elapsedFrames(null)).toBe(1);
    expect(elapsedFrames(0.0001)).toBe(0.1);
    expect(subSteps(1)).toBe(2);
  });

  it('fades trails to exactly zero (each channel floored to a whole 1/255)', () => {
    let b = 255;
    let frames = 0;
    while (b > 0 && frames < 2000) {
      b = fadeByte(b, 1);
      frames++;
    }
    expect(b).toBe(0);
    expect(fadeByte(1, 0.1)).toBe(0);
  });

  it('shrinks a regional model’s count with the share of the view it covers', () => {
    const view = { west: -20, east: 20, south: 30, north: 60 };
    const box = spawnBox(5, view, { west: 0, east: 60, south: 30, north: 70 });
    expect(box.west).toBe(0);
    expect(box.share).toBeGreaterThan(0.3);
    expect(box.share).toBeLessThan(0.7);
    expect(spawnBox(5, view, { west: 100, east: 120, south: 0, north: 10 }).share).toBe(0);
    expect(spawnBox(2, view, null)).toEqual({ west: -180, east: 180, south: -80, north: 80, share: 1 });
    const full = particleCounts({ zoom: 5, dpr: 1, globe: false, bufferWidth: 680, bufferHeight: 560, density: 1, capacity: 65_536, share: 1 });
    const part = particleCounts({ zoom: 5, dpr: 1, globe: false, bufferWidth: 680, bufferHeight: 560, density: 1, capacity: 65_536, share: box.share });
    expect(part.active).toBeLessThan(full.active);
    expect(particleCounts({ zoom: 5, dpr: 1, globe: false, bufferWidth: 10, bufferHeight: 10, density: 1, capacity: 65_536, share: 0 }).active).toBe(2048);
  });
});

const grid = (values: number[], nx: number, ny: number): ValueGrid => ({ values: new Float32Array(values), nx, ny, lo1: 0, la1: ny - 1, dx: 1, dy: 1, wrap: false });

describe('isobar labels', () => {
  it.each([
    ['centre above: the high corners join', [1012, 996, 1012, 996], [[0, 1], [2, 3]]],
    ['centre below: the high corners stay apart', [1004, 990, 1004, 990], [[3, 0], [1, 2]]],
    ['the other diagonal, centre above', [996, 1012, 996, 1012], [[3, 0], [1, 2]]],
  ] as const)('saddle, %s', (_, corners, want) => {
    expect(cellSegments(corners, 1000)).toEqual(want);
  });

  it.each([
    ['above', 1030, [[1, 0], [0, 1], [2, 1], [1, 2]]],
    ['below', 1001, [[0, 0], [2, 0], [0, 2], [2, 2], [1, 1]]],
  ] as const)('a 3 × 3 saddle with the cell means %s the level', (_, centre, around) => {
    // Highs at the corners, lows between, the centre deciding each cell's saddle by its mean.
    const g = grid([1010, 990, 1010, 990, centre, 990, 1010, 990, 1010], 3, 3);
    const arcs = traceIsobars(g, null, 0, { west: 0, east: 2, south: 0, north: 2 }, null, 2).filter((l) => l.level === 1000);
    expect(arcs.length).toBeGreaterThan(0);
    for (const arc of arcs) {
      const mx = arc.points.reduce((s, p) => s + p[0], 0) / arc.points.length;
      const my = arc.points.reduce((s, p) => s + (2 - p[1]), 0) / arc.points.length;
      const near = around.map(([x, y]) => Math.hypot(mx - x, my - y));
      expect(Math.min(...near)).toBeLessThan(0.75);
    }
  });

  it('joins segments through their shared crossings; drops lines under 4 points', () => {
    // A ramp along x: one straight isobar at 1000 crossing 4 rows of cells.
    const v: number[] = [];
    for (let r = 0; r < 5; r++) v.push(996, 998, 1002, 1004);
    const lines = traceIsobars(grid(v, 4, 5), null, 0, { west: 0, east: 3, south: 0, north: 4 }, null);
    const at1000 = lines.filter((l) => l.level === 1000);
    expect(at1000).toHaveLength(1);
    expect(at1000[0].points).toHaveLength(5);
    expect(at1000[0].bold).toBe(true);
    expect(at1000[0].points.every((p) => Math.abs(p[0] - 1.5) < 1e-9)).toBe(true);
    const one = new Segments();
    one.push(1, 2, 0, 0, 1, 0);
    one.push(3, 2, 2, 0, 1, 0);
    expect(joinSegments(one)).toEqual([[[0, 0], [1, 0], [2, 0]]]);
  });

  it('skips land cells with "sea only" and cells spanning 10,000 or more', () => {
    const v: number[] = [];
    for (let r = 0; r < 5; r++) v.push(996, 998, 1002, 1004);
    expect(traceIsobars(grid(v, 4, 5), null, 0, { west: 0, east: 3, south: 0, north: 4 }, () => true)).toEqual([]);
    const holes = v.map((x, i) => (i === 6 ? 32767 * 10 : x));
    const lines = traceIsobars(grid(holes, 4, 5), null, 0, { west: 0, east: 3, south: 0, north: 4 }, null);
    expect(lines.filter((l) => l.level === 1000).every((l) => l.points.length >= 2)).toBe(true);
  });

  it('strides to at most about 100,000 cells', () => {
    expect(strideFor(1440, 641)).toBe(4);
    expect(strideFor(300, 300)).toBe(1);
  });

  it('rasterises land even-odd at 8 cells a degree', () => {
    const r = landRaster([[[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]], [[4, 4], [6, 4], [6, 6], [4, 6], [4, 4]]]]);
    expect([rasterLand(r, 2, 2), rasterLand(r, 5, 5), rasterLand(r, 12, 2), rasterLand(r, 9.99, 9.99)]).toEqual([true, false, false, true]);
  });

  it.each([
    [1012.4, 'hpa', '1012'],
    [1012.4, 'inhg', '29.90'],
    [1013.25, 'atm', '1.000'],
    [1000, 'bar', '1.000'],
  ] as const)('%s in %s reads %s', (v, unit, text) => expect(pressureText(v, unit)).toBe(text));
});

describe('pressure centres', () => {
  const low = (lat: number, lon: number, hpa = 980) => ({ kind: 'L' as const, lat, lon, hpa, persistence: 5 });
  it('a low moving 500 km glides; 700 km fades out and in', () => {
    const a = low(50, -30);
    const b500 = low(50 + 500 / 111.19, -30, 990);
    expect(greatCircleKm(a, b500)).toBeCloseTo(500, 0);
    const glide = blendCentres([a], [b500], 0.5);
    expect(glide).toHaveLength(1);
    expect(glide[0].lat).toBeCloseTo(50 + 250 / 111.19, 3);
    expect(glide[0].hpa).toBeCloseTo(985, 9);
    const fade = blendCentres([a], [low(50 + 700 / 111.19, -30)], 0.25);
    expect(fade.map((c) => c.opacity)).toEqual([0.75, 0.25]);
  });

  it('a high new at the second lead fades in; the short way across ±180', () => {
    const high = { kind: 'H' as const, lat: 40, lon: 20, hpa: 1030, persistence: 3 };
    const out = blendCentres([low(50, 179)], [low(50, -179), high], 0.4);
    expect(out.find((c) => c.kind === 'H')!.opacity).toBe(0.4);
    expect(out.find((c) => c.kind === 'L')!.lon).toBeCloseTo(179.8, 9);
  });

  it('drops centres within 1° of a regional edge, beyond ±80°, on land', () => {
    const edge = { west: -20, east: 20, south: 30, north: 60 };
    const list = [low(45, 0), low(30.5, 0), low(45, 19.5), low(82, 0), low(45, 5)];
    expect(filterCentres(list, edge, (lon) => lon === 5).map((c) => [c.lat, c.lon])).toEqual([[45, 0]]);
  });

  it('brackets the leads around a time', () => {
    const run = { model: 'gfs', cycle: 0, leads: [0, 3, 6, 9] };
    expect(centreLeads(run, 4 * 3_600_000)).toEqual({ l0: 3, l1: 6, next: 9, c: 1 / 3 });
    expect(centreLeads(run, 20 * 3_600_000)).toEqual({ l0: 9, l1: 9, next: null, c: 0 });
  });
});

describe('layer rules', () => {
  const run = (o: Partial<LoadedRun>): LoadedRun => ({ model: 'gfs', cycle: '2026-09-27T06:00:00Z', leads: [0, 3], hasMsl: true, fields: { clouds: 2, rain: 0 }, ...o });
  it('falls back to the offered part of clouds and rain, else the wind', () => {
    expect(effectiveOverlay('clouds-rain', run({}), false)).toBe('clouds');
    expect(effectiveOverlay('rain', run({}), false)).toBe('wind');
    expect(effectiveOverlay('diff', run({}), false)).toBe('wind');
  });

  it('enables the caches each layer needs', () => {
    const p = layerPlan({ overlay: 'clouds-rain', overlayOn: true, isobars: true, particles: true, run: run({ fields: { clouds: 2, rain: 2 } }), compared: run({ hasMsl: true }), cmp: 'ecmwf-ifs' });
    expect([p.field, p.rain, p.colourVariable, p.rainCache, p.pressureCache, p.comparedPressure, p.plainGlyphs]).toEqual(['clouds', true, 'clouds', true, true, true, true]);
    const q = layerPlan({ overlay: 'pressure', overlayOn: true, isobars: false, particles: false, run: run({}), compared: null, cmp: null });
    expect([q.field, q.colourVariable, q.pressureCache, q.isobars]).toEqual(['pressure', null, true, false]);
  });

  it('outlines a regional area every 0.5°, east below west across ±180', () => {
    const pts = coverageOutline({ west: 170, east: -170, south: 0, north: 1 });
    expect(pts[0]).toEqual([170, 1]);
    expect(Math.max(...pts.map((p) => p[0]))).toBe(190);
    expect(pts).toHaveLength(40 + 2 + 40 + 2 + 1);
  });
});
