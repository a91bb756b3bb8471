import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { feature } from 'topojson-client';
import { landPolygons, type Point, type Polygon } from './land';
import { BAND_DEGREES, buildLandIndex, landAt } from './land-index';

const require = createRequire(import.meta.url);

describe('the land index', () => {
  // An island of 4° with a lagoon of 2°, an island across the antimeridian, and a sliver of land
  // one band high whose edges end on band boundaries.
  const square = (x0: number, y0: number, s: number): Point[] => [[x0, y0], [x0 + s, y0], [x0 + s, y0 + s], [x0, y0 + s], [x0, y0]];
  const index = buildLandIndex([
    [square(10, 40, 4), square(11, 41, 2)],
    ...landPolygons({ type: 'Polygon', coordinates: [[[175, -20], [-175, -20], [-175, -15], [175, -15], [175, -20]]] }),
    [square(-30, 0.3, BAND_DEGREES)],
  ] as Polygon[]);

  it.each([
    ['the island', 10.5, 40.5, true],
    ['its lagoon', 12, 42, false],
    ['the sea beside it', 9.9, 42, false],
    ['the sea north of it', 12, 44.01, false],
    ['the island across ±180, west side', 178, -17, true],
    ['the island across ±180, east side', -178, -17, true],
    ['at 180 itself', 180, -17, true],
    ['taken round the globe', 10.5 + 720, 40.5, true],
    ['the sliver, inside', -29.95, 0.35, true],
    ['above the sliver, in the next band', -29.95, 0.41, false],
    ['beyond the poles', 10.5, 91, false],
    ['not a number', NaN, 40.5, false],
  ])('%s (%d, %d): %s', (_, lon, lat, land) => {
    expect(landAt(index, lon, lat)).toBe(land);
  });

  // The page's own 1:10m land: the points a player met, and the index against every ring tested
  // whole, over south Brittany every 0.02°.
  it('answers as the 1:10m land polygons do', () => {
    const topo = JSON.parse(readFileSync(require.resolve('world-atlas/countries-10m.json'), 'utf8'));
    const polygons = landPolygons(feature(topo, topo.objects.land) as never);
    const land = buildLandIndex(polygons);
    expect(landAt(land, -2.52, 47.2)).toBe(false); // open water 10 km south of Le Croisic
    expect(landAt(land, -3.18, 47.33)).toBe(true); // Belle-Île
    expect(landAt(land, -2.2, 47.3)).toBe(true); // the mainland behind Saint-Nazaire
    expect(landAt(land, -6, 47)).toBe(false); // the open Bay of Biscay
    // every edge that a ray along a latitude of the grid can cross, from every ring of the world
    const [south, north] = [46.9, 47.7];
    const edges: [Point, Point][] = polygons.flatMap((p) => p.flatMap((r) => r.slice(1).map((b, i): [Point, Point] => [r[i], b]))).filter(([a, b]) => Math.max(a[1], b[1]) >= south && Math.min(a[1], b[1]) <= north);
    const whole = (lon: number, lat: number) => edges.reduce((n, [a, b]) => (a[1] > lat !== b[1] > lat && lon < a[0] + ((lat - a[1]) * (b[0] - a[0])) / (b[1] - a[1]) ? n + 1 : n), 0) % 2 === 1;
    let differ = 0;
    let ashore = 0;
    for (let lat = south; lat <= north; lat += 0.02)
      for (let lon = -3.8; lon <= -1.8; lon += 0.02) {
        const a = landAt(land, lon, lat);
        if (a !== whole(lon, lat)) differ++;
        if (a) ashore++;
      }
    expect(differ).toBe(0);
    // the grid holds sea and land both
    expect(ashore).toBeGreaterThan(300);
    expect(ashore).toBeLessThan(2000);
  });
});
