// The land mask's module worker: land polygons (given, or for "10m" read from the detail data) →
// triangles in Mercator units, the vertices transferred back.
import { fetchLandPolygons, type Polygon } from './land';
import { LEVEL_LIMIT, triangulate, type MaskLevel } from './mask-geometry';

export interface MaskRequest {
  level: MaskLevel;
  polygons?: { type: 'FeatureCollection'; features: { geometry: { type: string; coordinates: unknown } }[] };
  url?: string;
}

async function polygonsOf(req: MaskRequest): Promise<Polygon[]> {
  if (req.url) return fetchLandPolygons(req.url);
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
