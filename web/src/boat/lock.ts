// What the game link holds while the router follows the game: the boat (the picker locked) and the
// options (the buttons locked, the game's autosail shown). The game link sets it; the boat section
// reads it. The player's own autosail (`zel.autosail.own`) routes as if autosail were on while the
// game's is off.
import { createStore } from '../state/store';
import { readBool, writeBool } from '../state/storage';

export interface BoatLock {
  boat: boolean; // the game gives the boat
  options: boolean; // the game gives the options
  gameAutosail: boolean; // the game's own autosail, while it gives the options
  ownAutosail: boolean;
}

export const boatLock = createStore<BoatLock>({ boat: false, options: false, gameAutosail: false, ownAutosail: readBool('zel.autosail.own', false) });

// Called by the game link when it starts or stops following, and at each of the game's calculations.
export function setGameLock(lock: { boat: boolean; options: boolean; gameAutosail: boolean }): void {
  boatLock.update(lock);
}

export function setOwnAutosail(on: boolean): void {
  writeBool('zel.autosail.own', on);
  boatLock.update({ ownAutosail: on });
}
