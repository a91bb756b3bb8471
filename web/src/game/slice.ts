// The game's slice of the page's store: the link, what following took from the game, the fleet
// and the own track, the alarm and its switches (shared by every view at once).
import type { GameFix } from '../route/search/request';
import type { GameLink } from './link';
import type { FleetBoat } from './fleet';
import type { AlarmKind } from './alarm';
import type { OwnTrack } from '../api/game';

export interface AlarmSwitches {
  sail: boolean;
  sound: boolean;
  notify: boolean;
}

export interface GameSlice {
  link: GameLink;
  fix: GameFix | null;
  sailFromGame: boolean;
  unknownOptions: string[];
  fleetShown: boolean;
  fleet: FleetBoat[];
  fleetTracks: string[]; // userIds whose track is drawn
  found: { userId: string; until: number } | null;
  finder: boolean;
  track: OwnTrack | null;
  trackShown: boolean;
  alarm: AlarmKind;
  alarmMinutes: number; // of a snooze, rounded up
  alarmMessage: boolean; // the message shown (always while ringing)
  soundBlocked: boolean;
  switches: AlarmSwitches;
  note: string | null; // the router's note while following
}

export const EMPTY_GAME: GameSlice = {
  link: { boat: null, off: 'none', since: null, extension: null },
  fix: null,
  sailFromGame: false,
  unknownOptions: [],
  fleetShown: true,
  fleet: [],
  fleetTracks: [],
  found: null,
  finder: false,
  track: null,
  trackShown: false,
  alarm: 'quiet',
  alarmMinutes: 0,
  alarmMessage: false,
  soundBlocked: false,
  switches: { sail: true, sound: false, notify: true },
  note: null,
};
