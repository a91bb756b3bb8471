// The readout's state: the place and time read, the answers, and what the readout follows.
import { createStore } from '../state/store';
import type { WindReadout } from '../api/types';
import { readBool } from '../state/storage';
import type { GameWind } from './wind';

export interface SpeedAnswer {
  name: string;
  legacy: boolean;
  top: { speed: number; twa: number; sail: number; clamped?: boolean };
  bestVmg: { upwind: { vmg: number; twa: number; sail: number }; downwind: { vmg: number; twa: number; sail: number } };
  penalties: { tack: { seconds: number }; gybe: { seconds: number }; sailChange: { seconds: number } };
  stamina?: number;
}

export type Source = 'boat' | 'buoy' | 'pointer';

export interface ReadoutState {
  source: Source | null;
  lat: number | null;
  lon: number | null;
  time: number | null;
  wind: WindReadout | null;
  name: string; // the model's name
  note: string | null; // a model's out-of-area note
  error: string | null;
  reading: boolean;
  boat: SpeedAnswer | null;
  boatStale: boolean;
  boatError: string | null;
  cmp: { name: string; wind: WindReadout | null; note: string | null; error: string | null } | null;
  game: GameWind | null;
  // Whether the readout follows the route's boat (a click on the boat on the route sets it).
  follows: boolean;
  pointer: { lat: number; lon: number } | null;
  folds: { collapsed: boolean; wind: boolean; boat: boolean };
}

export const EMPTY_READOUT: ReadoutState = {
  source: null,
  lat: null,
  lon: null,
  time: null,
  wind: null,
  name: '',
  note: null,
  error: null,
  reading: false,
  boat: null,
  boatStale: false,
  boatError: null,
  cmp: null,
  game: null,
  follows: false,
  pointer: null,
  folds: { collapsed: true, wind: true, boat: true },
};

export const readout = createStore<ReadoutState>({
  ...EMPTY_READOUT,
  folds: { collapsed: readBool('zel.readout.collapsed', true), wind: readBool('zel.readout.wind', true), boat: readBool('zel.readout.boat', true) },
});

// The route's display sets this when the boat on the route is clicked; Escape lets it go.
export const setReadoutFollows = (on: boolean) => readout.update({ follows: on });
