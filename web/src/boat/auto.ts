// The automatic choices: when the boats arrive, the race changes or the options change, a boat
// the rules (or the race) do not have is replaced, and a sail the options do not bring is "auto".
import { page, setSetup, type PageState } from '../state/page';
import { routerLocks } from '../state/locks';
import { autoBoat, pickedRace, sailFor } from './section';

export function applyAutomaticChoices(s: PageState = page.getState()): void {
  if (!s.boats) return;
  const change: { boat?: string; sail?: string } = {};
  if (!routerLocks(s).locked) {
    const next = autoBoat(s.boats.boats, s.setup.boat, pickedRace(s.races, s.setup.race));
    if (next !== null) change.boat = next;
  }
  const sail = sailFor(s.setup.sail, s.setup.opt, s.boats);
  if (sail !== s.setup.sail) change.sail = sail;
  if (change.boat !== undefined || change.sail !== undefined) setSetup(change);
}

export function startAutomaticChoices(): () => void {
  let prev = page.getState();
  applyAutomaticChoices(prev);
  return page.subscribe(() => {
    const s = page.getState();
    if (s.boats !== prev.boats || s.races !== prev.races || s.setup.race !== prev.setup.race || s.setup.boat !== prev.setup.boat || s.setup.opt !== prev.setup.opt || s.setup.sail !== prev.setup.sail) {
      prev = s;
      applyAutomaticChoices(s);
    }
    prev = s;
  });
}
