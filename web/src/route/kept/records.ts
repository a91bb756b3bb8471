// Route records (store `routes`) and their answers (store `route-data`), written together.
import { dbAll, dbGet, dbRequest, transact } from '../../state/db';
import type { RouteSetup } from '../../state/setup';
import type { RouteAnswer } from '../search/answer';
import type { RouteRecord, StoredSetup } from '../../state/routing';

export const ROUTE_COLOURS = ['#4cc9f0', '#f72585', '#c6ff00', '#b388ff', '#fff176', '#ff80ab', '#80cbc4', '#e0e0e0'];

// The first colour not used by the seven newest routes, else the palette's turn. `routes` is newest first.
export function pickColour(routes: readonly Pick<RouteRecord, 'color'>[]): string {
  const used = new Set(routes.slice(0, 7).map((r) => r.color));
  return ROUTE_COLOURS.find((c) => !used.has(c)) ?? ROUTE_COLOURS[routes.length % ROUTE_COLOURS.length];
}

export function newId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  let tail = '';
  for (let i = 0; i < 8; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now().toString(36)}-${tail}`;
}

// The record of an answer, or null for a stopped search that found no more than its start.
export function recordOf(answer: RouteAnswer, setup: RouteSetup, model: string, color: string, now: number, name = '', made: Pick<StoredSetup, 'fromHere' | 'fleetBoat'> = {}): RouteRecord | null {
  if (answer.status === 'stopped' && answer.points.length <= 1) return null;
  const { dep, ...rest } = setup;
  return {
    id: newId(),
    created: now,
    name,
    color,
    setup: { ...rest, departure: dep === null ? null : new Date(dep).toISOString(), model, ...made },
    start: answer.start,
    end: answer.end,
    hours: answer.hours,
    status: answer.status,
    toGo: answer.toGo,
    distance: answer.summary?.distance ?? 0,
    boat: answer.boat,
    cycle: answer.run?.cycle ?? null,
    model: answer.run?.model ?? 'gfs',
    marked: false,
  };
}

// The record and its answer in one read-write transaction.
export function saveRoute(record: RouteRecord, answer: RouteAnswer): Promise<void> {
  return transact(['routes', 'route-data'], 'readwrite', async (t) => {
    await Promise.all([dbRequest(t.objectStore('routes').put(record)), dbRequest(t.objectStore('route-data').put(answer, record.id))]);
  });
}

export const loadRoutes = () => dbAll<RouteRecord>('routes');
export const loadAnswer = (id: string) => dbGet<RouteAnswer>('route-data', id);

export function deleteRoutes(ids: string[]): Promise<void> {
  return transact(['routes', 'route-data'], 'readwrite', async (t) => {
    await Promise.all(ids.flatMap((id) => [dbRequest(t.objectStore('routes').delete(id)), dbRequest(t.objectStore('route-data').delete(id))]));
  });
}

export function putRecord(record: RouteRecord): Promise<void> {
  return transact(['routes'], 'readwrite', async (t) => {
    await dbRequest(t.objectStore('routes').put(record));
  });
}
