// The page's stores. One holds the page: `page` (state/page.ts), a slice of one object per part
// (the view and the setup the fragment keeps, the router's view, the panels and dialogs, the API's
// answers and the polls' state, `routing` in state/routing.ts and `game` in state/game.ts), changed
// only through `update` (a new object each time, so equality of references says "unchanged"), read
// by components through `usePage(selector)` on `useSyncExternalStore`. Plain modules (polls, the
// controls, the hash writer) call `getState`/`update`/`subscribe` directly, or `watch` one value.
//
// Beside it, feature stores made with `createStore` and read with `useSelector` hold a feature's
// own state outside the page's slices, so their frequent changes reach only the components that
// read them and no selector of the page runs for them:
//   readout          readout/state.ts          the readout's place, time, answers and folds, and
//                                              whether it follows the route's boat
//   weatherTable     readout/weather.ts        the weather table's rows, values and errors
//   chart            boat/chart.ts             the polar chart's point (TWA, following the boat)
//   ownAutosail      boat/lock.ts              the player's own autosail
//   reading          route/search/held.ts      a query waiting for its route to be routed again
//   refusedFields    route/search/refused.ts   the router's fields that hold an entry they refused
//   landCheck        map/land-check.ts         the land test's index of the 1:10m land, once in
//   view             route/map/boat.tsx,       the map's popover, projection table and menu, one
//                    projections.tsx,          store each, owned by its handler
//                    context-menu.tsx
//   LabRuntime.store lab/host.ts               the lab's plug-ins, tools and dialogs
// Module state that is no store: the route answers by id (`answers`, route/search/controller.ts;
// a panel re-renders on `routing.drawn`), the armed aim and its listeners (route/panel/waypoints.ts),
// the pressure centres by lead (`CentreStore`, weather/centres.ts), and the registries the panels
// read and the features fill (state/registries.ts).
import { useSyncExternalStore } from 'react';

export type Listener = () => void;

export interface Store<S> {
  getState(): S;
  update(change: Partial<S> | ((s: S) => Partial<S>)): void;
  subscribe(listener: Listener): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<Listener>();
  return {
    getState: () => state,
    update(change) {
      const part = typeof change === 'function' ? change(state) : change;
      let changed = false;
      for (const k of Object.keys(part) as (keyof S)[]) {
        if (!Object.is(part[k], state[k])) {
          changed = true;
          break;
        }
      }
      if (!changed) return;
      state = { ...state, ...part };
      for (const l of [...listeners]) l();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// A selector should return a slice of the state or a primitive; a new object each call would
// re-render on every change.
export function useSelector<S extends object, T>(store: Store<S>, select: (s: S) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.getState()), () => select(store.getState()));
}

// Calls `fn` with the selected value whenever it changes (not at once); returns the unsubscribe.
export function watch<S extends object, T>(store: Store<S>, select: (s: S) => T, fn: (value: T, prev: T) => void): () => void {
  let prev = select(store.getState());
  return store.subscribe(() => {
    const next = select(store.getState());
    if (!Object.is(next, prev)) {
      const old = prev;
      prev = next;
      fn(next, old);
    }
  });
}
