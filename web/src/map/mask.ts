// The land mask's worker: it triangulates the land off the page's thread (earcut), for the weather
// layers' "sea only". The map's part draws the triangles into its mask texture.
export interface MaskTriangles {
  positions: Float32Array; // lon, lat pairs, three per triangle
}

export function startMaskWorker(landUrl: string): Promise<MaskTriangles> {
  const worker = new Worker(new URL('./mask-worker.ts', import.meta.url), { type: 'module', name: 'zel-mask' });
  return new Promise((resolve, reject) => {
    worker.onmessage = (e: MessageEvent<MaskTriangles | { error: string }>) => {
      worker.terminate();
      if ('error' in e.data) reject(new Error(e.data.error));
      else resolve(e.data);
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message));
    };
    worker.postMessage({ url: new URL(landUrl, location.origin).href });
  });
}
