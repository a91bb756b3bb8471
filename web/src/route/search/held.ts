// A query on the open route with the id the API holds its search under, and the one re-route
// (one at a time per record) when the API answers "no longer held".
import { RouteError } from '../../api/http';
import { createStore } from '../../state/store';
import { heldId, rerouteHeld } from './reroute';

// Seams for the tests.
export const heldRoutes = { id: heldId, reroute: rerouteHeld };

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
