// The shareable view: what the map shows and how. The URL fragment keeps it (state/hash.ts).
import { DEFAULT_UNITS, type Units } from './units';
import type { Position } from './setup';

export type FieldName = 'wind' | 'pressure' | 'clouds' | 'rain' | 'clouds-rain' | 'temp' | 'diff';
export const FIELD_NAMES: readonly FieldName[] = ['wind', 'pressure', 'clouds', 'rain', 'clouds-rain', 'temp', 'diff'];

export type Fps = 'max' | '30' | '60';
export type Glyphs = 'off' | 'barbs' | 'arrows';

export interface ViewState {
  proj: 'globe' | 'mercator';
  center: [number, number, number]; // longitude, latitude, zoom
  time: 'now' | number; // following the clock, or a UTC time in ms
  overlay: FieldName;
  overlayOn: boolean;
  model: string;
  cmp: string | null;
  isobars: boolean;
  clip: boolean;
  particles: boolean;
  graticule: boolean;
  cities: boolean;
  countries: boolean;
  pv: number;
  pd: number;
  speed: number;
  glyphs: Glyphs;
  buoy: Position | null;
  units: Units;
  fps: Fps;
  coast: 'osm' | 'gshhg';
}

export const DEFAULT_VIEW: ViewState = {
  proj: 'globe',
  center: [-30, 35, 1.6],
  time: 'now',
  overlay: 'wind',
  overlayOn: true,
  model: 'gfs',
  cmp: null,
  isobars: false,
  clip: false,
  particles: true,
  graticule: true,
  cities: true,
  countries: true,
  pv: 1.5,
  pd: 1,
  speed: 1,
  glyphs: 'off',
  buoy: null,
  units: DEFAULT_UNITS,
  fps: 'max',
  coast: 'osm',
};

// The router's view switches kept in the fragment beside the setup.
export interface RouterView {
  iso: 'route' | 'all' | 'off';
  follow: boolean;
  alt: boolean;
  best: boolean;
  projections: boolean;
  ptws: number | null;
}

export const DEFAULT_ROUTER_VIEW: RouterView = { iso: 'route', follow: false, alt: false, best: false, projections: false, ptws: null };

export const isModelId = (s: string) => /^[a-z0-9-]+$/.test(s);
