// The land test's module worker: the 1:10m land (the detail data the map shows from zoom 5) read,
// cut at ±180 and indexed by bands of latitude, the index transferred back.
import { feature } from 'topojson-client';
import type { Topology, GeometryCollection } from 'topojson-specification';
import { landPolygons } from './land';
import { buildLandIndex } from './land-index';

self.onmessage = async (e: MessageEvent<{ url: string }>) => {
  const { url } = e.data;
  try {
    const r = await fetch(url);
    if (!r.ok) throw new Error(`${url}: ${r.status}`);
    const topo = (await r.json()) as Topology<{ land: GeometryCollection }>;
    const index = buildLandIndex(landPolygons(feature(topo, topo.objects.land) as never));
    (self as unknown as Worker).postMessage({ index }, [index.offsets.buffer, index.edges.buffer]);
  } catch (err) {
    (self as unknown as Worker).postMessage({ error: err instanceof Error ? err.message : String(err) });
  }
};
