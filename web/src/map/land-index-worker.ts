// The land test's module worker: the 1:10m land (the detail data the map shows from zoom 5) read,
// cut at ±180 and indexed by bands of latitude, the index transferred back.
import { fetchLandPolygons } from './land';
import { buildLandIndex } from './land-index';

self.onmessage = async (e: MessageEvent<{ url: string }>) => {
  const { url } = e.data;
  try {
    const index = buildLandIndex(await fetchLandPolygons(url));
    (self as unknown as Worker).postMessage({ index }, [index.offsets.buffer, index.edges.buffer]);
  } catch (err) {
    (self as unknown as Worker).postMessage({ error: err instanceof Error ? err.message : String(err) });
  }
};
