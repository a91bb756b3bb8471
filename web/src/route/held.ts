// The API id under which the open route's search is held, and the one re-route a query makes when
// the API answers "no longer held". The planning side supplies both once it can route a held
// record again; until then the answer's own id is asked and a lost route stays lost.
import { RouteError } from '../api/http';
import { createStore } from '../state/store';
import { answers } from './controller';

export const heldRoutes = {
  id: (recordId: string): string => answers.get(recordId)?.id ?? recordId,
  reroute: (recordId: string): Promise<string> => Promise.reject(new Error(`the router no longer holds ${recordId}`)),
};

// The route was no longer held and could not be routed again.
export class RerouteFailed extends Error {}

// True while a query waits for its route to be routed again.
export const reading = createStore({ on: 0 });

// `call` with the held id; on "no longer held" the route is routed again once and asked again.
export async function withHeld<T>(recordId: string, call: (id: string) => Promise<T>): Promise<T> {
  try {
    return await call(heldRoutes.id(recordId));
  } catch (e) {
    if (!(e instanceof RouteError) || e.kind !== 'gone') throw e;
  }
  reading.update((s) => ({ on: s.on + 1 }));
  let id: string;
  try {
    id = await heldRoutes.reroute(recordId);
  } catch (e) {
    throw new RerouteFailed((e as Error).message);
  } finally {
    reading.update((s) => ({ on: s.on - 1 }));
  }
  return call(id);
}
