import { describe, expect, it, vi } from 'vitest';
import { GRATICULE_LEVELS, dropCrowded, graticuleLabel, graticuleLines, graticuleStep } from './graticule';
import { roundScale, scaleBar } from './scale';
import { FramePacer } from './pacer';
import { PALETTES, recolour, recolourMap } from './palette';
import { ARCHIVE_ZOOM, archiveRange, buildStyle } from './style';
import { addSlotLayer } from './slots';
import { isLandAt } from './land-test';
import { placeAt } from './globe';
import { worldCopies } from './gl';
import { edgeLength, maskLevel, subdivide, triangulate } from './mask-geometry';

describe('graticule', () => {
  it('at zoom 7 uses 1° lines beside the 5° and 10° ones; 1° parallels run the whole width', () => {
    expect(graticuleStep(7)).toBe(1);
    expect(GRATICULE_LEVELS.filter((l) => l.minzoom <= 7).map((l) => l.step)).toEqual([10, 5, 1]);
    const one = GRATICULE_LEVELS.find((l) => l.step === 1)!;
    const lines = graticuleLines(one.step, one.coarser, one.sampling);
    const parallels = lines.filter((l) => l[0][1] === l[l.length - 1][1]);
    expect(parallels.every((l) => l.length === 2 && l[0][0] === -180 && l[1][0] === 180)).toBe(true);
    // No 5° multiples at the 1° level.
    expect(lines.some((l) => l[0][0] === -175 && l[l.length - 1][0] === -175)).toBe(false);
    expect(parallels.map((l) => l[0][1])).toContain(-79);
  });

  it.each([
    [0, 'lat', 'deg', '0°'],
    [45.5, 'lat', 'dms', '45°30′ N'],
    [-30, 'lat', 'dms', '30° S'],
    [-12.25, 'lon', 'deg', '12.25° W'],
    [190, 'lon', 'deg', '170° W'],
    [10.05, 'lon', 'dms', '10°03′ E'],
  ] as const)('labels %s (%s, %s) as %s', (v, axis, format, text) => {
    expect(graticuleLabel(v, axis, format)).toBe(text);
  });

  it('drops labels crowding a kept neighbour or the ends of their edge', () => {
    const kept = dropCrowded(
      [
        { at: 4, text: '10° N' },
        { at: 100, text: '20° N' },
        { at: 120, text: '21° N' },
        { at: 160, text: '30° N' },
      ],
      400,
    );
    expect(kept.map((k) => k.text)).toEqual(['20° N', '30° N']);
  });
});

describe('scale bar', () => {
  it.each([
    [1, 1],
    [1.99, 1],
    [2, 2],
    [4.9, 2],
    [5, 5],
    [73, 50],
    [0.034, 0.02],
  ])('rounds %s down to %s', (d, r) => expect(roundScale(d)).toBeCloseTo(r, 12));

  it('shows no bar when an end is off the globe', () => {
    const view = { width: 400, height: 300, unproject: (x: number) => (x > 200 ? null : { lon: x / 100, lat: 0 }), project: (lon: number) => ({ x: lon * 100, y: 150 }) };
    expect(scaleBar(view, (km) => km)).toBeNull();
  });

  it('gives the rounded value and its length', () => {
    // 1 px = 0.01° of longitude at the equator ≈ 1.112 km: 110 px ≈ 122.3 km → 100 km over 89.9 px.
    const view = { width: 400, height: 300, unproject: (x: number, y: number) => ({ lon: x / 100, lat: (150 - y) / 100 }), project: (lon: number, lat: number) => ({ x: lon * 100, y: 150 - lat * 100 }) };
    const bar = scaleBar(view, (km) => km)!;
    expect(bar.value).toBe(100);
    expect(bar.px).toBeCloseTo(89.94, 1);
  });
});

describe('frame pacer', () => {
  it('draws when now ≥ due − 3 ms; next due = max(due + 1000/F, now + 500/F)', () => {
    let now = 1000;
    const frames: ((t: number) => void)[] = [];
    const draw = vi.fn();
    const pacer = new FramePacer(draw, { now: () => now, frame: (fn) => frames.push(fn), cancel: () => {} });
    pacer.setCap(30);
    const tick = (t: number) => {
      now = t;
      frames.shift()!(t);
    };
    pacer.request();
    tick(1000); // due 0: draws; next due max(33.3, 1016.7) = 1016.7
    expect(draw).toHaveBeenCalledTimes(1);
    pacer.request();
    tick(1010); // before due − 3: waits for the next frame
    expect(draw).toHaveBeenCalledTimes(1);
    tick(1014); // 1014 ≥ 1013.7: draws; next due max(1050, 1030.7) = 1050
    expect(draw).toHaveBeenCalledTimes(2);
    pacer.request();
    tick(1046);
    expect(draw).toHaveBeenCalledTimes(2);
    tick(1047.5);
    expect(draw).toHaveBeenCalledTimes(3);
    pacer.request();
    pacer.request(); // one frame per request burst
    expect(frames).toHaveLength(1);
  });
});

describe('theme switch', () => {
  it('maps every old palette colour (any case) to the new one of its role', () => {
    const m = recolourMap(PALETTES.dark, PALETTES.light);
    expect(recolour('#404040', m)).toBe('#e4e0d6');
    expect(recolour('#FFFFFF', m)).toBe('#3c3c44');
    expect(recolour('rgba(255, 255, 255, 0.96)', m)).toBe('rgba(18, 18, 24, 0.96)');
    expect(recolour('#123456', m)).toBeNull();
    expect(recolour(['get', 'x'], m)).toBeNull();
  });
});

const base = { land110: {}, coast110: {}, borders110: {}, land50: {}, coast50: {}, borders50: {}, cities: {}, countries: {} };
const style = (archive: string | null) => buildStyle({ palette: PALETTES.dark, base, projection: 'globe', archive, groups: { graticule: true, cities: true, countries: true }, seaOnly: false });
// The layer a weather field is put under, on a map of the style alone.
function fieldsUnder(s: ReturnType<typeof style>): string | undefined {
  const ids = s.layers.map((l) => l.id);
  let under: string | undefined;
  addSlotLayer({ getLayersOrder: () => ids, addLayer: (_l: unknown, before?: string) => void (under = before) } as never, 'weather-fields', { id: 'field', type: 'custom', render() {} });
  return under;
}
const layer = (s: ReturnType<typeof style>, id: string) => s.layers.find((l) => l.id === id) as { minzoom?: number; maxzoom?: number; layout?: { visibility?: string } } | undefined;

describe('style', () => {
  it('without an archive: no archive layers and no upper zoom on the 1:50m and 1:10m levels', () => {
    const s = style(null);
    expect(layer(s, 'land-full')).toBeUndefined();
    for (const id of ['land-50', 'land-10', 'coast-50', 'coast-10']) expect(layer(s, id)!.maxzoom).toBeUndefined();
    expect(fieldsUnder(s)).toBe('graticule-casing');
  });

  it('with an archive: 1:50m and 1:10m below C, the archive from C, land-cover hidden', () => {
    const s = style('pmtiles://x');
    for (const id of ['land-50', 'land-10', 'coast-50', 'coast-10']) expect(layer(s, id)!.maxzoom).toBe(ARCHIVE_ZOOM);
    expect(layer(s, 'land-full')!.minzoom).toBe(ARCHIVE_ZOOM);
    expect(layer(s, 'land-cover')!.layout!.visibility).toBe('none');
    expect(fieldsUnder(s)).toBe('land-cover');
    const ids = s.layers.map((l) => l.id);
    expect(ids.indexOf('land-full')).toBeLessThan(ids.indexOf('land-cover'));
    expect(ids.indexOf('coast-full')).toBeLessThan(ids.indexOf('country-labels-0'));
    expect(ids[ids.length - 1]).toBe('buoy');
  });

  it('keeps the archive from zoom 5 once C was reached', () => {
    expect(archiveRange(false)).toEqual([ARCHIVE_ZOOM, 24]);
    expect(archiveRange(true)).toEqual([5, 24]);
  });
});

describe('land test', () => {
  const map = (layers: string[], hits: string[]) => ({
    project: ([x, y]: [number, number]) => ({ x, y }),
    unproject: ([x, y]: [number, number]) => ({ lng: x, lat: y }),
    getLayer: (id: string) => (layers.includes(id) ? {} : undefined),
    queryRenderedFeatures: (_p: [number, number], o: { layers: string[] }) => o.layers.filter((l) => hits.includes(l)),
  });

  it('asks the archive land too: at zoom 7+ only land-full draws land', () => {
    expect(isLandAt(map(['land-110', 'land-50', 'land-10', 'land-full'], ['land-full']), 2, 48)).toBe(true);
    expect(isLandAt(map(['land-110', 'land-50', 'land-10'], ['land-50']), 2, 48)).toBe(true);
    expect(isLandAt(map(['land-110', 'land-50', 'land-10', 'land-full'], []), 2, 48)).toBe(false);
  });

  it('is false off the visible globe', () => {
    const m = { ...map(['land-110'], ['land-110']), unproject: () => ({ lng: 50, lat: 0 }) };
    expect(isLandAt(m, 2, 48)).toBe(false);
  });
});

describe('the place under a screen point', () => {
  // A globe of radius 200 px centred on 30° W 35° N at (340, 280): an orthographic view that, as the
  // map library does, unprojects a point off the disc to the rim point in its direction.
  const r = Math.PI / 180;
  const [R, cx, cy, lon0, lat0] = [200, 340, 280, -30 * r, 35 * r];
  const globe = {
    project: ([lon, lat]: [number, number]) => {
      const [l, p] = [lon * r - lon0, lat * r];
      return { x: cx + R * Math.cos(p) * Math.sin(l), y: cy - R * (Math.cos(lat0) * Math.sin(p) - Math.sin(lat0) * Math.cos(p) * Math.cos(l)) };
    },
    unproject: ([x, y]: [number, number]) => {
      let [dx, dy] = [x - cx, cy - y];
      const rho = Math.hypot(dx, dy);
      if (rho > R) [dx, dy] = [(dx * R) / rho, (dy * R) / rho];
      const q = Math.min(rho, R);
      if (q === 0) return { lng: lon0 / r, lat: lat0 / r };
      const c = Math.asin(q / R);
      const lat = Math.asin(Math.cos(c) * Math.sin(lat0) + (dy * Math.sin(c) * Math.cos(lat0)) / q);
      const lng = lon0 + Math.atan2(dx * Math.sin(c), q * Math.cos(lat0) * Math.cos(c) - dy * Math.sin(lat0) * Math.sin(c));
      return { lng: lng / r, lat: lat / r };
    },
  };

  it.each([
    ['the centre', 340, 280, true],
    ['inside, near the rim', 340 + 199, 280, true],
    ['a corner of the window', 5, 5, false],
    ['just off the rim', 340 + 203, 280, false],
    ['below the globe', 340, 495, false],
  ])('%s (%d, %d) is on the map: %s', (_, x, y, on) => {
    // off the disc the stand-in gives a rim point whose own round trip through degrees holds
    if (!on) {
      const rim = globe.unproject([x, y]);
      const back = globe.project([rim.lng, rim.lat]);
      const again = globe.unproject([back.x, back.y]);
      expect(Math.abs(again.lng - rim.lng) + Math.abs(again.lat - rim.lat)).toBeLessThan(1e-6);
    }
    const place = placeAt(globe, x, y);
    expect(place !== null).toBe(on);
    if (place) {
      const back = globe.project([place.lon, place.lat]);
      expect(Math.hypot(back.x - x, back.y - y)).toBeLessThan(1e-6);
    }
  });

  it('gives longitudes within −180..180 and nothing for a point that does not unproject', () => {
    const flat = { project: ([lon, lat]: [number, number]) => ({ x: lon - 360, y: lat }), unproject: ([x, y]: [number, number]) => ({ lng: x + 360, lat: y }) };
    expect(placeAt(flat, 10, 20)).toEqual({ lat: 20, lon: 10 });
    expect(placeAt({ ...flat, unproject: () => ({ lng: NaN, lat: 0 }) }, 10, 20)).toBeNull();
  });
});

describe('world copies', () => {
  it.each([
    [false, [-190, -170, 200, 10], [-1, 0, 1]],
    [false, [-10, 10, -10, 10], [0]],
    [true, [-400, 400, 0, 0], [0]],
  ] as const)('globe %s, corners %j → %j', (globe, lngs, want) => {
    const out = new Int32Array(8);
    const n = worldCopies({ isGlobe: () => globe, corners: () => lngs.map((lng) => ({ lng })) }, out);
    expect([...out.slice(0, n)]).toEqual(want);
  });
});

describe('land mask geometry', () => {
  it.each([
    [0, false, ['110m', '50m', '10m'], '110m'],
    [2, true, ['50m', '10m'], '50m'],
    [4, true, ['110m', '50m', '10m'], '50m'],
    [6, false, ['110m', '50m', '10m'], '50m'],
    [6, true, ['110m', '50m', '10m'], '10m'],
    [6, true, ['110m'], '110m'],
    [6, true, [], null],
  ] as const)('zoom %s, detail %s, loaded %j → %s', (z, detail, loaded, want) => {
    expect(maskLevel(z, detail, (l) => (loaded as readonly string[]).includes(l))).toBe(want);
  });

  it('halves the longest edge until every edge is within the limit, at most 12 times', () => {
    const tris: number[][] = [];
    const sink = { push6: (...v: number[]) => tris.push(v) };
    // A large Antarctic triangle (Mercator units).
    subdivide([0.1, 0.9, 0.6, 0.9, 0.35, 0.8], 1, sink);
    expect(tris.length).toBeGreaterThan(8);
    for (const t of tris) {
      expect(Math.max(edgeLength(t[0], t[1], t[2], t[3]), edgeLength(t[2], t[3], t[4], t[5]), edgeLength(t[4], t[5], t[0], t[1]))).toBeLessThanOrEqual(1);
    }
    const capped: number[][] = [];
    subdivide([0, 0.5, 1, 0.5, 0.5, 0.4], 1e-9, { push6: (...v: number[]) => capped.push(v) });
    expect(capped).toHaveLength(4096);
  });

  it('triangulates a polygon with a hole into Mercator triangles', () => {
    const mesh = triangulate([[[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]], [[4, 4], [6, 4], [6, 6], [4, 6], [4, 4]]]], 100);
    expect(mesh.triangles).toBe(8);
    expect(mesh.vertices.every((v) => v >= 0 && v <= 1)).toBe(true);
  });
});
