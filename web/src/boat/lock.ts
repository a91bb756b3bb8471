// The player's own autosail (`zel.autosail.own`): while the game gives the options with its autosail
// off, the router routes as if autosail were on. What following the game locks is `routerLocks`
// (state/locks.ts).
import { createStore } from '../state/store';
import { readBool, writeBool } from '../state/storage';

export const ownAutosail = createStore<{ on: boolean }>({ on: readBool('zel.autosail.own', false) });

export function setOwnAutosail(on: boolean): void {
  writeBool('zel.autosail.own', on);
  ownAutosail.update({ on });
}
