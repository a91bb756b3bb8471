// The "zel" detail protocol, its own module (vendor/zel-detail-protocol.mjs) with topojson-client
// bundled in: it runs inside the map library's workers, which load it by its fixed address. It
// answers zel://detail/land, zel://detail/coast and zel://detail/borders as GeoJSON made from
// /data/land-10m.json, fetched once per worker (a failed load is not kept).
import { feature, mesh } from 'topojson-client';
import type { Topology, GeometryCollection, MultiLineString } from 'topojson-specification';
import { landPolygons, lineCollection, meshLines, polygonCollection } from './land';

type Land10 = Topology<{ land: GeometryCollection; borders: MultiLineString }>;
// The page's own 1:110m and 1:50m countries (map/base-data.ts), kept beside the 1:10m land's shape;
// the page imports the type only, so nothing of this bundle reaches it.
export type CountriesTopology = Topology<{ countries: GeometryCollection; land: GeometryCollection }>;
// The land alone, as the land test's and the sea mask's workers read it from the same document.
export type LandTopology = Topology<{ land: GeometryCollection }>;

export const DETAIL_DATA = '/data/land-10m.json';

type Name = 'land' | 'coast' | 'borders';

// One collection from the document (each worker builds only the ones it is asked for).
export function buildDetail(topo: Land10, name: Name): unknown {
  if (name === 'land') return polygonCollection(landPolygons(feature(topo, topo.objects.land) as never));
  if (name === 'coast') return lineCollection(meshLines(mesh(topo, topo.objects.land)));
  return lineCollection(meshLines(feature(topo, topo.objects.borders).geometry as never));
}

let topology: Promise<Land10> | null = null;
const built = new Map<Name, unknown>();

function load(origin: string, fetcher: typeof fetch): Promise<Land10> {
  if (!topology) {
    const url = new URL(DETAIL_DATA, origin).href;
    topology = fetcher(url).then(async (r) => {
      if (!r.ok) throw new Error(`${DETAIL_DATA}: ${r.status}`);
      return (await r.json()) as Land10;
    });
    topology.catch(() => {
      topology = null;
    });
  }
  return topology;
}

// The name is the last path segment of "zel://detail/{name}".
export async function loadDetail(url: string, origin: string, fetcher: typeof fetch = fetch): Promise<unknown> {
  const name = url.replace(/\/+$/, '').split('/').pop() ?? '';
  if (!url.startsWith('zel://detail/') || !(name === 'land' || name === 'coast' || name === 'borders')) throw new Error(`unknown detail ${url}`);
  const topo = await load(origin, fetcher);
  let d = built.get(name);
  if (d === undefined) built.set(name, (d = buildDetail(topo, name)));
  return d;
}

export function forgetDetail(): void {
  topology = null;
  built.clear();
}

interface WorkerScope {
  addProtocol?: (name: string, load: (p: { url: string }) => Promise<{ data: unknown }>) => void;
  location?: { origin: string };
}

const scope = globalThis as unknown as WorkerScope;
scope.addProtocol?.('zel', async (p) => ({ data: await loadDetail(p.url, scope.location?.origin ?? '') }));
