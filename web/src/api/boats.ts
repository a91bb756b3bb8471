// Boats and races. The answers' shapes are filled in by the parts that draw them (boat panel,
// races); here only what every caller needs.
import { getJson, query } from './http';

export interface BoatInfo {
  id: string;
  name: string;
  status: string; // "current", or another for a superseded variant
  captured?: string | null;
  legacy?: boolean;
  class?: string;
  staminaCoefficientKnown?: boolean;
  legacyTimers?: { pro: number; std: number } | null;
  penaltyRatio?: { pro?: number; std?: number } | null; // shares of the speed during a penalty
  foil?: { ratio?: number; twaMin?: number; twaMax?: number; twsMin?: number; twsMax?: number } | null;
  autoSailChangeTolerance?: number;
}

export interface BoatsAnswer {
  boats: BoatInfo[];
  options: { name: string; code: string }[];
  sails: { key: string; label: string; requires?: unknown }[];
  gameRules: unknown;
}

export const getBoats = (signal?: AbortSignal) => getJson<BoatsAnswer>('/api/boats', signal);

export function getPolar(id: string, tws: number, options: string, sail: string | null, signal?: AbortSignal): Promise<unknown> {
  const q = query([
    ['tws', tws.toFixed(1)],
    ['options', options],
    ['sail', sail ?? undefined],
  ]);
  return getJson(`/api/boats/${encodeURIComponent(id)}/polar${q}`, signal);
}

export function getSpeed(
  id: string,
  s: { tws: number; options: string; stamina: number; twa?: number; sail?: string },
  signal?: AbortSignal,
): Promise<unknown> {
  const q = query([
    ['tws', s.tws.toFixed(3)],
    ['options', s.options],
    ['stamina', Math.round(s.stamina)],
    ['twa', s.twa === undefined ? undefined : s.twa.toFixed(1)],
    ['sail', s.sail],
  ]);
  return getJson(`/api/boats/${encodeURIComponent(id)}/speed${q}`, signal);
}

export function getSpeedTable(id: string, options: string, signal?: AbortSignal): Promise<unknown> {
  const q = query([
    ['options', options],
    ['twaStep', 5],
    ['twsStep', 1],
    ['twsMax', 40],
  ]);
  return getJson(`/api/boats/${encodeURIComponent(id)}/table${q}`, signal);
}

export interface RacesAnswer {
  races: { id: string; name: string; zonesFrom: string | null; [key: string]: unknown }[];
  list: { saved: string | null; error: string | null };
}

export const getRaces = (signal?: AbortSignal) => getJson<RacesAnswer>('/api/races', signal);
