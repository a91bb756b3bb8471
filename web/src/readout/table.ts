// The weather table's rows: one per lead of the shown run, at the buoy, at the boat's start, or
// along the open route (its start and end clamped into the run, the leads strictly inside both,
// each at the route's place then); at most 500 are asked.
import type { Coverage } from '../api/types';

export const MAX_ROWS = 500;
const HOUR = 3_600_000;

export interface TableRow {
  time: number;
  lat: number;
  lon: number;
  inside: boolean; // within the model's coverage box
}

export interface RunLeads {
  cycle: number; // ms
  leads: readonly number[]; // hours, ascending
}

export type TablePlace =
  | { kind: 'point'; lat: number; lon: number }
  | { kind: 'route'; start: number; end: number; at: (t: number) => { lat: number; lon: number } | null };

// Inside a coverage box, which may cross the antimeridian (east below west).
export function insideBox(c: Coverage | null, lat: number, lon: number): boolean {
  if (!c) return true;
  if (lat < c.south || lat > c.north) return false;
  const x = ((((lon + 180) % 360) + 360) % 360) - 180;
  return c.west <= c.east ? x >= c.west && x <= c.east : x >= c.west || x <= c.east;
}

export function tableRows(place: TablePlace | null, run: RunLeads | null, coverage: Coverage | null): TableRow[] {
  if (!place || !run || run.leads.length === 0) return [];
  const times = run.leads.map((h) => run.cycle + h * HOUR);
  let picked: number[];
  if (place.kind === 'point') picked = times;
  else {
    const first = times[0];
    const last = times[times.length - 1];
    const clamp = (t: number) => Math.min(last, Math.max(first, t));
    const start = clamp(place.start);
    const end = clamp(place.end);
    picked = [start, ...times.filter((t) => t > start && t < end), ...(end > start ? [end] : [])];
  }
  const rows: TableRow[] = [];
  for (const time of picked) {
    if (rows.length >= MAX_ROWS) break;
    const p = place.kind === 'point' ? place : place.at(time);
    if (!p) continue;
    rows.push({ time, lat: p.lat, lon: p.lon, inside: insideBox(coverage, p.lat, p.lon) });
  }
  return rows;
}

// A text of the rows and what else the request depends on: it is posted when this changes.
export const rowsKey = (rows: readonly TableRow[], rest: unknown[]) => JSON.stringify([rows.map((r) => [r.time, r.lat.toFixed(4), r.lon.toFixed(4), r.inside]), rest]);
