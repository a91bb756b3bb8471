// The land mask's module worker: land polygons (given, or for "10m" read from the detail data) →
// triangles in Mercator units, the vertices transferred back.
import { feature } from 'topojson-client';
import type { Topology, GeometryCollection } from 'topojson-specification';
import { landPolygons, type Polygon } from './land';
import { LEVEL_LIMIT, triangulate, type MaskLevel } from './mask-geometry';

export interface MaskRequest {
  level: MaskLevel;
  polygons?: { type: 'FeatureCollection'; features: { geometry: { type: string; coordinates: unknown } }[] };
  url?: string;
}

async function polygonsOf(req: MaskRequest): Promise<Polygon[]> {
  if (req.url) {
    const r = await fetch(req.url);
    if (!r.ok) throw new Error(`${req.url}: ${r.status}`);
    const topo = (await r.json()) as Topology<{ land: GeometryCollection }>;
    return landPolygons(feature(topo, topo.objects.land) as never);
  }
  return (req.polygons?.features ?? []).map((f) => f.geometry.coordinates as Polygon);
}

self.onmessage = async (e: MessageEvent<MaskRequest>) => {
  const { level } = e.data;
  try {
    const mesh = triangulate(await polygonsOf(e.data), LEVEL_LIMIT[level]);
    (self as unknown as Worker).postMessage({ level, vertices: mesh.vertices, triangles: mesh.triangles }, [mesh.vertices.buffer]);
  } catch (err) {
    (self as unknown as Worker).postMessage({ level, error: err instanceof Error ? err.message : String(err) });
  }
};
