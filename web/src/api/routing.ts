// Routing calls. Every failure is a `RouteError`: the "no longer held" kind makes the caller route
// again once; the older-API sentences tell the user to restart the API.
import { ApiError, errorOf, getJson, query, routeCall, send, sendJson } from './http';

// `answered`: the search has ended (the answer's head is in); its body may still be on the way.
export const postRoute = <T = unknown>(body: unknown, signal?: AbortSignal, answered?: () => void) => routeCall(() => sendJson<T>('POST', '/api/route', body, signal, answered));

export interface LiveRoute {
  search: number;
  from: number;
  isochrones: unknown[];
  path: unknown[];
  hours: number;
  toGo: number;
  phase: 'route' | 'night';
}

// null: nothing yet (404).
export function getLiveRoute(name: string, from: number, search: number | null, signal?: AbortSignal): Promise<LiveRoute | null> {
  return routeCall(async () => {
    const r = await send(`/api/routing/${encodeURIComponent(name)}${query([['from', from], ['search', search]])}`, { signal });
    if (r.status === 404) return null;
    if (!r.ok) throw await errorOf(r);
    return (await r.json()) as LiveRoute;
  });
}

export async function stopRoute(name: string): Promise<boolean> {
  try {
    return (await send(`/api/routing/${encodeURIComponent(name)}/stop`, { method: 'POST' })).ok;
  } catch {
    return false;
  }
}

// `t`: the isochrone's time text.
export function getNear<T = unknown>(id: string, t: string, lat: number, lon: number, signal?: AbortSignal): Promise<T> {
  const q = query([
    ['t', t],
    ['lat', lat.toFixed(5)],
    ['lon', lon.toFixed(5)],
  ]);
  return routeCall(() => getJson<T>(`/api/route/${encodeURIComponent(id)}/near${q}`, signal));
}

export const getBest = (id: string, signal?: AbortSignal) => routeCall(() => getJson<{ marks: unknown[] }>(`/api/route/${encodeURIComponent(id)}/best`, signal));

export const postProgram = <T = unknown>(id: string, body: { points: number; hours: number; from?: string }, signal?: AbortSignal) =>
  routeCall(() => sendJson<T>('POST', `/api/route/${encodeURIComponent(id)}/program`, body, signal));

export const postProjections = <T = unknown>(body: unknown, signal?: AbortSignal) => routeCall(() => sendJson<T>('POST', '/api/projections', body, signal));

export { ApiError };
