// The game's slice of the page's store: the link, what following took from the game, the fleet
// and the own track, the alarm and its switches (shared by every view at once), with the records
// it holds. The game (game/) writes it; the router, the panels and the dialogs read it.
import type { OwnTrack } from '../api/game';
import type { Position } from './setup';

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

// The game's last fix: where and when it was computed, the boat's heading (degrees) and speed (kt).
export interface GameFix extends Position {
  at: number;
  heading: number | null;
  speed: number | null;
}

// The page's view of the game: the boat the extension posted, or why there is none.
export type OffReason = 'none' | 'closed' | 'left' | 'silent' | 'quiet' | 'elsewhere';

export interface SailCheck {
  wrong: boolean;
  sail: number;
  best: number;
  lossPct: number;
  twa: number;
  tws: number;
  since: string;
  gameFlag: boolean;
}

export interface GameBoatFields {
  calcTime: string | null;
  receivedAt: string | null;
  lat: number;
  lon: number;
  heading: number | null;
  speed: number | null;
  twa: number | null;
  tws: number | null;
  sail: number | null;
  autosail: boolean;
  options: string[] | null;
  stamina: number | null;
  race: string | null;
  name: string | null;
  gateGroupCounters: number[] | null;
  sailCheck: SailCheck | null;
}

export interface Extension {
  seen: string | null;
  upSeconds: number | null;
  state: { version?: string | null; gameOpen?: boolean; account?: unknown; boat?: unknown; why?: string | null; player?: string | null } | null;
}

export interface GameLink {
  boat: GameBoatFields | null;
  off: OffReason | null;
  since: string | null;
  extension: Extension | null;
}

// A boat of the game's fleet as the map draws it.
export interface FleetBoat {
  userId: string;
  name: string | null;
  lat: number;
  lon: number;
  heading: number | null;
  speed: number | null;
  rank: number | null;
  state: string | null;
  kind: string | null;
  team: boolean;
  followed: boolean;
  track: { ts: number; lat: number; lon: number }[];
  calcTime: number | null;
  sail: number | null;
  twa: number | null;
}

// The wrong-sail alarm's state.
export type AlarmKind = 'quiet' | 'ringing' | 'stopped' | 'snoozed';
