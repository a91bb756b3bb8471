// What the game link asks of parts built elsewhere, with stand-ins until they say otherwise: the
// router's aim at the start (cancelled when a calculation moves the start) and "route from here"
// on a fleet boat.
import { page, setSetup } from '../state/page';
import { route } from '../route/controller';
import type { FleetBoat } from './fleet';

export const gameSeams = {
  cancelAim: (): void => {},
  routeFromHere: (b: FleetBoat): void => {
    if (!page.getState().router.follow) setSetup({ from: { lat: b.lat, lon: b.lon }, dep: null });
    void route();
  },
};
