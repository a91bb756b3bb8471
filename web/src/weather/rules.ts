// Which weather layers show and what each cache follows, from the view and the runs (the page
// applies this on every change of the overlay, the field, the isobars, the run, the compared
// model, the particles switch and the layer groups).
import type { LoadedRun } from '../api/types';
import { fieldAvailable } from '../state/fields';
import type { FieldName } from '../state/view';
import type { FieldKind } from './colours';
import type { Variable } from './cache';

export interface LayerPlan {
  wind: boolean; // wind-overlay
  field: FieldKind | null; // field-overlay's kind
  rain: boolean; // rain-overlay (rain over clouds)
  colourVariable: Variable | null; // the colour-field cache's variable (enabled when set)
  rainCache: boolean;
  pressureCache: boolean;
  comparedPressure: boolean;
  isobars: boolean;
  isobarsCompared: boolean;
  particles: boolean;
  plainGlyphs: boolean;
  shown: FieldName | null; // the overlay after the fallbacks
}

export interface PlanInput {
  overlay: FieldName;
  overlayOn: boolean;
  isobars: boolean;
  particles: boolean;
  run: LoadedRun | null;
  compared: LoadedRun | null; // the compared model's run, when one is chosen
  cmp: string | null;
}

// The overlay after the fallbacks: the offered part of clouds and rain, else the wind.
export function effectiveOverlay(o: FieldName, run: LoadedRun | null, compared: boolean): FieldName {
  if (fieldAvailable(run, o, compared)) return o;
  if (o === 'clouds-rain') {
    if (fieldAvailable(run, 'clouds', compared)) return 'clouds';
    if (fieldAvailable(run, 'rain', compared)) return 'rain';
  }
  return 'wind';
}

const KIND: Record<Exclude<FieldName, 'wind' | 'clouds-rain'>, FieldKind> = { pressure: 'pressure', clouds: 'clouds', rain: 'rain', temp: 'temp', diff: 'diff' };

export function layerPlan(i: PlanInput): LayerPlan {
  const hasCmp = i.cmp !== null;
  const o = i.overlayOn ? effectiveOverlay(i.overlay, i.run, hasCmp) : null;
  const field: FieldKind | null = o === null || o === 'wind' ? null : o === 'clouds-rain' ? 'clouds' : KIND[o];
  const colourVariable: Variable | null = field === 'clouds' || field === 'rain' || field === 'temp' ? field : field === 'diff' ? 'wind-diff' : null;
  const isobars = i.isobars && !!i.run?.hasMsl;
  const isobarsCompared = isobars && hasCmp && !!i.compared?.hasMsl;
  return {
    wind: o === 'wind',
    field,
    rain: o === 'clouds-rain',
    colourVariable,
    rainCache: o === 'clouds-rain',
    pressureCache: isobars || field === 'pressure',
    comparedPressure: isobarsCompared,
    isobars,
    isobarsCompared,
    particles: i.particles,
    plainGlyphs: field !== null,
    shown: o,
  };
}

// The outline of a regional model's area: north, east, south and west with points every 0.5°
// (east below west: the area crosses the antimeridian and east counts 360° more).
export function coverageOutline(c: { west: number; east: number; south: number; north: number }): [number, number][] {
  const east = c.east < c.west ? c.east + 360 : c.east;
  const pts: [number, number][] = [];
  const along = (from: number, to: number, fn: (v: number) => [number, number]) => {
    const n = Math.max(1, Math.ceil(Math.abs(to - from) / 0.5));
    for (let i = 0; i < n; i++) pts.push(fn(from + ((to - from) * i) / n));
  };
  along(c.west, east, (lon) => [lon, c.north]);
  along(c.north, c.south, (lat) => [east, lat]);
  along(east, c.west, (lon) => [lon, c.south]);
  along(c.south, c.north, (lat) => [c.west, lat]);
  pts.push([c.west, c.north]);
  return pts;
}

// A label's text: the level in the user's pressure unit (hPa whole, inHg 2 decimals, atm and bar 3).
export function pressureText(hpa: number, unit: 'hpa' | 'inhg' | 'atm' | 'bar'): string {
  if (unit === 'inhg') return (hpa / 33.8639).toFixed(2);
  if (unit === 'atm') return (hpa / 1013.25).toFixed(3);
  if (unit === 'bar') return (hpa / 1000).toFixed(3);
  return Math.round(hpa).toFixed(0);
}
