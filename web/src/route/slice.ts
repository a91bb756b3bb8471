// The router's slice of the page's store.
import type { LiveState } from './search/live';
import type { RouteRecord } from './kept/records';
import type { ImportRecord } from './files/imports';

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
