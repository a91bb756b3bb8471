// The game's start: the link and its drawing, the keys f (follow), h (fleet) and Ctrl/Cmd+F (the
// fleet finder), its dialogs, and the router's note while following (each minute).
import './game.css';
import { page } from '../state/page';
import { watch } from '../state/store';
import { onKeyAction, dialogContent, routerRows } from '../state/registries';
import { findRace, racesOf } from '../races/race';
import { groupName, highestGroup, countsFit } from '../races/mapdata';
import { t } from '../state/messages';
import { setFleetShown, setFollow, setGame, startGameLink } from './controller';
import { startGameDrawing } from './draw';
import { FleetFinder, FollowDialog, followNote } from './Follow';
import { routerLocks } from '../state/locks';
import { GameRouterBottom, GameRouterTop } from './RouterRows';

// The note's gate part: when the boat has counts and the race has gates.
function gatesNote(s: ReturnType<typeof page.getState>): string | null {
  const counts = s.game.link.boat?.gateGroupCounters ?? null;
  const race = findRace(racesOf(s.races), s.setup.race);
  if (!counts || !race || race.gates.length === 0) return null;
  if (!countsFit(counts, highestGroup(race))) return t('follow.note.notThisRace');
  const passed = s.setup.via.filter((v) => v.gate !== undefined && v.passed).map((v) => groupName(race.gates, v.gate as number));
  return passed.length ? t('follow.note.passed', { names: passed.join(', ') }) : t('follow.note.nonePassed');
}

export function startGame(): () => void {
  dialogContent.follow = FollowDialog;
  dialogContent['fleet-finder'] = FleetFinder;
  routerRows.top = GameRouterTop;
  routerRows.bottom = GameRouterBottom;
  routerRows.locks = routerLocks;
  const stops = [
    startGameLink(),
    startGameDrawing(),
    onKeyAction('follow', () => void setFollow(!page.getState().router.follow)),
    onKeyAction('fleet', () => setFleetShown(!page.getState().game.fleetShown)),
    onKeyAction('fleet-finder', () => page.update((s) => ({ dialog: s.dialog === 'fleet-finder' ? null : 'fleet-finder' }))),
  ];
  const note = () => {
    const s = page.getState();
    const text = followNote(s, Date.now());
    const gates = text && s.game.link.boat ? gatesNote(s) : null;
    setGame({ note: text && gates ? `${text} · ${gates}` : text });
  };
  note();
  stops.push(watch(page, (s) => [s.router.follow, s.game.link, s.clock, s.setup.via, s.setup.opt, s.races, s.game.unknownOptions].map((x) => (typeof x === 'object' ? JSON.stringify(x) : String(x))).join('|'), note));
  return () => {
    for (const s of stops) s();
  };
}
