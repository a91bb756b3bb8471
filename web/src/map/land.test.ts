import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { feature } from 'topojson-client';
import { cutFrameEdges, cutPolygon, landPolygons, meshLines, ringArea, splitJumps, type Point } from './land';

const require = createRequire(import.meta.url);

describe('land polygons', () => {
  it('cut a polygon across the antimeridian (far eastern Russia) into two meeting at ±180', () => {
    const ring: Point[] = [[170, 60], [-170, 60], [-170, 70], [170, 70], [170, 60]];
    const polys = cutPolygon([ring]);
    expect(polys).toHaveLength(2);
    const [west, east] = polys.map((p) => p[0]);
    const lons = (r: Point[]) => r.map((q) => q[0]);
    expect(Math.min(...lons(west))).toBe(170);
    expect(Math.max(...lons(west))).toBe(180);
    expect(Math.min(...lons(east))).toBe(-180);
    expect(Math.max(...lons(east))).toBe(-170);
    // Closed, and no part spans the map.
    for (const r of [west, east]) {
      expect(r[0]).toEqual(r[r.length - 1]);
      expect(Math.max(...lons(r)) - Math.min(...lons(r))).toBeLessThan(180);
    }
    expect(ringArea(west) + ringArea(east)).toBeCloseTo(200, 6);
  });

  it("close world-atlas' 1:110m Antarctica along −90", () => {
    const topo = JSON.parse(readFileSync(require.resolve('world-atlas/land-110m.json'), 'utf8'));
    const polys = landPolygons(feature(topo, topo.objects.land) as never);
    const antarctica = polys.find((p) => p[0].some((q) => q[1] < -85 && q[1] > -89));
    expect(antarctica).toBeDefined();
    const ring = antarctica![0];
    const pole = ring.filter((q) => q[1] === -90);
    expect(pole.map((q) => q[0]).sort((a, b) => a - b)).toEqual([-180, 180]);
    expect(ring.every((q) => q[0] >= -180 && q[0] <= 180)).toBe(true);
    // Every polygon lies within −180..180 and none wraps the map.
    expect(polys.every((p) => p[0].every((q) => q[0] >= -180 && q[0] <= 180))).toBe(true);
  });

  it.each([
    ['a hole inside its outer ring is kept', [[1, 1], [2, 1], [2, 2], [1, 2], [1, 1]], 2],
    ['a hole outside every outer ring is dropped', [[20, 20], [21, 20], [21, 21], [20, 21], [20, 20]], 1],
  ] as const)('%s', (_, hole, rings) => {
    const outer: Point[] = [[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]];
    const polys = cutPolygon([outer, hole as unknown as Point[]]);
    expect(polys).toHaveLength(1);
    expect(polys[0]).toHaveLength(rings);
  });

  it('attach a hole cut at the antimeridian to the part that holds it', () => {
    const outer: Point[] = [[170, 50], [-170, 50], [-170, 70], [170, 70], [170, 50]];
    const hole: Point[] = [[-178, 55], [-172, 55], [-172, 60], [-178, 60], [-178, 55]];
    const polys = cutPolygon([outer, hole]);
    const withHole = polys.filter((p) => p.length === 2);
    expect(withHole).toHaveLength(1);
    expect(withHole[0][0].some((q) => q[0] === -180)).toBe(true);
  });

  it('drop slivers of no area', () => {
    expect(cutPolygon([[[0, 0], [1, 0], [2, 0], [0, 0]]])).toEqual([]);
  });
});

describe('mesh lines', () => {
  it('split where a line jumps across ±180, the crossing interpolated on both sides', () => {
    expect(splitJumps([[178, 10], [-178, 20]])).toEqual([
      [[178, 10], [180, 15]],
      [[-180, 15], [-178, 20]],
    ]);
  });

  it('cut where two consecutive points lie on the frame of the data', () => {
    const line: Point[] = [[170, -80], [179.9995, -85], [179.9995, -89.9995], [-179.9995, -89.9995], [-170, -80]];
    expect(cutFrameEdges(line)).toEqual([
      [[170, -80], [179.9995, -85]],
      [[-179.9995, -89.9995], [-170, -80]],
    ]);
  });

  it('leave no line along the antimeridian or the south edge in the 1:10m-like mesh', () => {
    const lines = meshLines({ type: 'MultiLineString', coordinates: [[[10, -60], [180, -60], [180, -90], [-180, -90], [-180, -60], [-10, -60]]] } as never);
    for (const l of lines) for (let i = 1; i < l.length; i++) expect(Math.abs(l[i][0]) > 179.999 && Math.abs(l[i - 1][0]) > 179.999).toBe(false);
  });
});
