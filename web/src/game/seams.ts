// What the game link asks of the router: an aim at the start cancelled when a calculation moves
// the start, and "route from here" on a fleet boat.
import { routeFromFleetBoat } from '../route/map/from-here';
import { currentAim, stopAim } from '../route/panel/waypoints';
import type { FleetBoat } from '../state/game';

export const gameSeams = {
  cancelAim: (): void => {
    if (currentAim() === 'from') stopAim();
  },
  routeFromHere: (b: FleetBoat): void => void routeFromFleetBoat({ ...b, name: b.name ?? '' }),
};
