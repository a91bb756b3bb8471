// The "zel" detail protocol, its own module (vendor/zel-detail-protocol.mjs) with topojson-client
// bundled in: it runs inside the map library's workers, which load it by its fixed address. It
// answers zel://land10, zel://coast10 and zel://borders10 as GeoJSON from /data/land-10m.json,
// read once per worker.
import { feature, mesh } from 'topojson-client';
import type { Topology, GeometryCollection, MultiLineString } from 'topojson-specification';

type Land10 = Topology<{ land: GeometryCollection; borders: MultiLineString }>;

let topology: Promise<Land10> | null = null;

function land10(origin: string): Promise<Land10> {
  if (!topology) {
    topology = fetch(new URL('/data/land-10m.json', origin)).then((r) => {
      if (!r.ok) throw new Error(`/data/land-10m.json: ${r.status}`);
      return r.json() as Promise<Land10>;
    });
    topology.catch(() => {
      topology = null;
    });
  }
  return topology;
}

export async function loadDetail(url: string, origin: string): Promise<unknown> {
  const what = url.replace(/^zel:\/\//, '');
  const topo = await land10(origin);
  if (what === 'land10') return feature(topo, topo.objects.land);
  if (what === 'coast10') return mesh(topo, topo.objects.land);
  if (what === 'borders10') return feature(topo, topo.objects.borders);
  throw new Error(`zel: no detail ${what}`);
}

interface WorkerScope {
  addProtocol?: (name: string, load: (p: { url: string }) => Promise<{ data: unknown }>) => void;
  location?: { origin: string };
}

const scope = globalThis as unknown as WorkerScope;
scope.addProtocol?.('zel', async (p) => ({ data: await loadDetail(p.url, scope.location?.origin ?? '') }));
