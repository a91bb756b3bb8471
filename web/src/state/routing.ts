// The router's slice of the page's store, and the records it holds: the live search with its
// isochrones, the kept routes and the imported tracks. The router (route/) writes it; the panels,
// the map and the game read it.
import type { RouteSetup } from './setup';

export interface RoutingSlice {
  live: LiveState | null;
  error: string | null;
  routes: RouteRecord[]; // newest first
  open: string | null;
  drawn: string[];
  imports: ImportRecord[]; // newest first
  importErrors: string[]; // of the last import, one per failed file
}

export const EMPTY_ROUTING: RoutingSlice = { live: null, error: null, routes: [], open: null, drawn: [], imports: [], importErrors: [] };

// The live search as the page shows it.
export interface LiveState {
  color: string;
  search: number | null;
  isochrones: Isochrone[];
  path: [number, number][];
  hours: number;
  toGo: number;
  phase: 'route' | 'night';
  stopping: boolean;
}


// Lines of [lon, lat] pairs.
export interface Isochrone {
  t: string;
  hours: number;
  lines: [number, number][][];
}

// A kept route: its setup as stored, and what its answer said.
export interface StoredSetup extends Omit<RouteSetup, 'dep'> {
  departure: string | null;
  model: string;
  fromHere?: boolean; // made from a point of the map
  fleetBoat?: { userId: string; name: string }; // made from a boat of the fleet
}

export interface RouteRecord {
  id: string;
  created: number;
  name: string;
  color: string;
  setup: StoredSetup;
  start: string;
  end: string;
  hours: number;
  status: string;
  toGo: number | null;
  distance: number;
  boat: string;
  cycle: string | null;
  model: string;
  marked: boolean;
}

// An imported track or route, drawn beside the routes (GPX, KML, KMZ, GeoJSON, CSV, the game's track).
export type Line = [number, number][];

export interface ImportRecord {
  id: string;
  name: string;
  kind: 'track' | 'route';
  created: number;
  color: string;
  drawn: boolean;
  lines: Line[];
  points: number;
  distance: number;
}
