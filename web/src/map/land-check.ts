// The land test of a point for what the player places (the destination): the 1:10m land polygons,
// indexed in a worker on first need (map/land-index.ts), so that the answer is the coastline's at
// every zoom, not what the map happens to draw at the point's pixel (map/land-test.ts, for the
// buoy's icon). Until the index is in, an answer waits for it; a load that fails is said on the
// console and tried again at the next question, and meanwhile no point reads as land.
import { createStore } from '../state/store';
import { BASE_DATA } from './base-data';
import { landAt, type LandIndex } from './land-index';

// The index once loaded, for the components that show an answer (they render again when it comes).
export const landCheck = createStore<{ index: LandIndex | null }>({ index: null });

let loading: Promise<LandIndex | null> | null = null;

// Starts the load (once); settles with the index, or null when it failed.
export function loadLand(): Promise<LandIndex | null> {
  const have = landCheck.getState().index;
  if (have) return Promise.resolve(have);
  loading ??= new Promise<LandIndex | null>((resolve) => {
    const worker = new Worker(new URL('./land-index-worker.ts', import.meta.url), { type: 'module', name: 'zel-land' });
    const done = (index: LandIndex | null, error?: string) => {
      worker.terminate();
      if (index) landCheck.update({ index });
      else {
        console.warn('zel: the land test', error);
        loading = null;
      }
      resolve(index);
    };
    worker.onmessage = (e: MessageEvent<{ index?: LandIndex; error?: string }>) => done(e.data.index ?? null, e.data.error);
    worker.onerror = (e) => done(null, e.message);
    worker.postMessage({ url: new URL(BASE_DATA.land10, location.origin).href });
  });
  return loading;
}

// Land at the point now, or null while the index is not in.
export function landNow(lon: number, lat: number): boolean | null {
  const index = landCheck.getState().index;
  return index ? landAt(index, lon, lat) : null;
}

// Land at the point: at once when the index is in, else once it is (false when it cannot be had).
export function landSoon(lon: number, lat: number): boolean | Promise<boolean> {
  const now = landNow(lon, lat);
  return now ?? loadLand().then((index) => (index ? landAt(index, lon, lat) : false));
}
