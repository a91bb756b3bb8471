// The open route and the live search on the map: the route line split where the sail changes
// (coloured by sail), the isochrones (major every whole 6 h), and the live search's best path.
import { addOverlayLayer, setOverlayData } from '../../map/overlays';
import { sailByNumber } from '../../state/setup';
import { FONT } from '../../map/style';
import type { RouteAnswer } from '../search/answer';
import type { Isochrone } from '../../state/routing';

type Feature = { type: 'Feature'; properties: Record<string, unknown>; geometry: { type: string; coordinates: unknown } };
const collection = (features: Feature[]) => ({ type: 'FeatureCollection', features });

// Longitudes moved by whole turns so that each is within 180° of the one before: lines across
// ±180 stay whole.
export function unwrap(coords: [number, number][]): [number, number][] {
  let jumps = false;
  for (let i = 1; i < coords.length && !jumps; i++) jumps = Math.abs(coords[i][0] - coords[i - 1][0]) > 180;
  if (!jumps) return coords;
  const out: [number, number][] = [];
  let shift = 0;
  for (let i = 0; i < coords.length; i++) {
    const [lon, lat] = coords[i];
    if (i > 0) {
      const d = lon + shift - out[i - 1][0];
      if (d > 180) shift -= 360 * Math.ceil((d - 180) / 360);
      else if (d < -180) shift += 360 * Math.ceil((-180 - d) / 360);
    }
    out.push([lon + shift, lat]);
  }
  return out;
}

// The route line in pieces of one sail each; each piece starts where the one before ends.
export function routeFeatures(answer: RouteAnswer, color: string, stale = false): Feature[] {
  const coords = unwrap(answer.points.map((p) => [p.lon, p.lat]));
  const features: Feature[] = [];
  let from = 0;
  for (let i = 1; i <= coords.length; i++) {
    if (i === coords.length || answer.points[i].sail !== answer.points[from].sail) {
      const piece = coords.slice(from, Math.min(i + 1, coords.length));
      if (piece.length >= 2) {
        features.push({ type: 'Feature', properties: { kind: 'route', id: answer.id, sail: answer.points[from].sail, colour: sailByNumber(answer.points[from].sail).colour, route: color, stale }, geometry: { type: 'LineString', coordinates: piece } });
      }
      from = i;
    }
  }
  return features;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

// Each isochrone's features are made once: the live search redraws every front at each poll.
type Front = Pick<Isochrone, 'hours' | 'lines'> & { t: string | number };
const made = new WeakMap<Front, Feature[]>();

// Major fronts: the search's fronts whose hours, rounded, are a whole multiple of 6, or with `zone`, fronts at a local time
// of 00, 06, 12 or 18 h.
export function isochroneFeatures(isochrones: readonly Front[], local = false): Feature[] {
  const features: Feature[] = [];
  for (const iso of isochrones) {
    const known = made.get(iso);
    if (known) {
      for (const f of known) features.push(f);
      continue;
    }
    const mine: Feature[] = [];
    made.set(iso, mine);
    const at = new Date(iso.t);
    const t = at.getTime();
    const major = local ? at.getMinutes() === 0 && at.getHours() % 6 === 0 : Math.round(iso.hours) > 0 && Math.round(iso.hours) % 6 === 0;
    for (const line of iso.lines) {
      if (line.length < 2) continue;
      mine.push({ type: 'Feature', properties: { hours: iso.hours, major, t, ...(major && local ? { label: `${WEEKDAYS[at.getDay()]} ${String(at.getHours()).padStart(2, '0')}:00` } : {}) }, geometry: { type: 'LineString', coordinates: unwrap(line) } });
    }
    for (const f of mine) features.push(f);
  }
  return features;
}

let layersAdded: Promise<void> | null = null;

function addLayers(): Promise<void> {
  layersAdded ??= (async () => {
    await addOverlayLayer('isochrones', {
      id: 'isochrones',
      type: 'line',
      source: 'isochrones',
      paint: { 'line-color': '#9ad1ff', 'line-opacity': ['case', ['get', 'major'], 0.85, 0.4], 'line-width': ['case', ['get', 'major'], 1.4, 0.7] },
    });
    await addOverlayLayer('isochrone-labels', {
      id: 'isochrone-labels',
      type: 'symbol',
      source: 'isochrones',
      filter: ['has', 'label'],
      layout: { 'symbol-placement': 'line', 'text-field': ['get', 'label'], 'text-font': [FONT], 'text-size': 10, 'symbol-spacing': 400 },
      paint: { 'text-color': '#9ad1ff', 'text-halo-color': '#000', 'text-halo-width': 1 },
    });
    await addOverlayLayer('route-casing', { id: 'route-casing', type: 'line', source: 'routes', layout: { 'line-join': 'round', 'line-cap': 'round' }, paint: { 'line-color': ['get', 'route'], 'line-width': 6, 'line-opacity': ['case', ['get', 'stale'], 0.3, 0.55] } });
    await addOverlayLayer('route-lines', { id: 'route-lines', type: 'line', source: 'routes', layout: { 'line-join': 'round', 'line-cap': 'round' }, paint: { 'line-color': ['get', 'colour'], 'line-width': 2.5, 'line-opacity': ['case', ['get', 'stale'], 0.35, 1] } });
  })();
  return layersAdded;
}

export interface Drawing {
  routes: { answer: RouteAnswer; color: string; stale: boolean }[];
  isochrones: readonly Front[];
  localMajor: boolean;
  path: [number, number][] | null;
  pathColour: string;
}

// Puts the drawing on the map (waits for the map).
export async function draw(d: Drawing): Promise<void> {
  await addLayers();
  const lines = d.routes.flatMap((r) => routeFeatures(r.answer, r.color, r.stale));
  if (d.path && d.path.length >= 2) lines.push({ type: 'Feature', properties: { kind: 'live', colour: d.pathColour, route: d.pathColour, stale: false }, geometry: { type: 'LineString', coordinates: unwrap(d.path) } });
  await Promise.all([setOverlayData('routes', collection(lines)), setOverlayData('isochrones', collection(isochroneFeatures(d.isochrones, d.localMajor)))]);
}
