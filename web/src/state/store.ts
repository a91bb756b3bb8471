// The page's one store. Every part of the page keeps its state in a slice of one object, changed
// only through `update` (a new object each time, so equality of references says "unchanged"), and
// read by components through `useStore(selector)` on `useSyncExternalStore`. Plain modules (polls,
// keyboard, hash writer) call `getState`/`update`/`subscribe` directly.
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
