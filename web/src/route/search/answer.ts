// The route answer as the page reads it (POST /api/route), and the live search's isochrones.
import type { Position } from '../../state/setup';
import type { Isochrone } from '../../state/routing';

export interface RoutePoint {
  t: string;
  lat: number;
  lon: number;
  heading: number;
  twa: number;
  steer: 'heading' | 'twa';
  tack: 'port' | 'starboard';
  sail: number;
  speed: number;
  foils: number;
  twd: number;
  tws: number;
  maneuvers: string[];
  charged: number;
  penalty: number;
  stamina: number;
}

export interface AnswerVia extends Position {
  t: string | null;
  point: number | null;
  gate?: number;
  name?: string;
  passed?: boolean;
  beyond?: boolean;
}

export interface RouteAnswer {
  id: string;
  status: string;
  start: string;
  end: string;
  hours: number;
  toGo: number | null;
  from: Partial<Position>;
  to: Position;
  via: AnswerVia[];
  destOnLand?: boolean;
  // Only for a destination on land: the water the search aimed at instead, and its distance (NM).
  destStandIn?: Position;
  destStandInDistance?: number;
  boat: string;
  options: string;
  run: { model?: string; cycle?: string; [k: string]: unknown } | null;
  summary: { distance: number; orders: number; tacks: number; gybes: number; sailChanges: number; penaltySeconds: number; staminaEnd: number | null };
  points: RoutePoint[];
  isochrones: Isochrone[];
  [k: string]: unknown;
}
