// Runs in a module worker: reads a TopoJSON land and answers its triangles.
import earcut from 'earcut';
import { feature } from 'topojson-client';
import type { Topology, GeometryCollection } from 'topojson-specification';

self.onmessage = async (e: MessageEvent<{ url: string }>) => {
  try {
    const topo = (await (await fetch(e.data.url)).json()) as Topology<{ land: GeometryCollection }>;
    const land = feature(topo, topo.objects.land);
    const out: number[] = [];
    for (const f of land.features) {
      const g = f.geometry;
      const polys = g.type === 'Polygon' ? [g.coordinates] : g.type === 'MultiPolygon' ? g.coordinates : [];
      for (const p of polys) {
        const flat = p.flat(2) as number[];
        const holes: number[] = [];
        let at = 0;
        for (let i = 0; i < p.length - 1; i++) {
          at += p[i].length;
          holes.push(at);
        }
        for (const i of earcut(flat, holes, 2)) out.push(flat[2 * i], flat[2 * i + 1]);
      }
    }
    const positions = new Float32Array(out);
    (self as unknown as Worker).postMessage({ positions }, [positions.buffer]);
  } catch (err) {
    (self as unknown as Worker).postMessage({ error: err instanceof Error ? err.message : String(err) });
  }
};
