// The land test of a point: true when a land fill layer has a rendered feature at the point's
// screen position. With a coast archive, from the archive zoom only `land-full` draws land, so it
// is asked too (the 1:110m, 1:50m and 1:10m fills draw nothing there: without it every point would
// read as water at high zoom). False off the visible globe (the point does not map back to itself
// within 0.01°).
import { LAND_LAYERS } from './style';

export interface LandTestMap {
  project(p: [number, number]): { x: number; y: number };
  unproject(p: [number, number]): { lng: number; lat: number };
  getLayer(id: string): unknown;
  queryRenderedFeatures(p: [number, number], o: { layers: string[] }): unknown[];
}

export function landLayersPresent(map: Pick<LandTestMap, 'getLayer'>): string[] {
  return LAND_LAYERS.filter((id) => map.getLayer(id));
}

export function isLandAt(map: LandTestMap, lon: number, lat: number): boolean {
  const s = map.project([lon, lat]);
  const back = map.unproject([s.x, s.y]);
  let dLon = Math.abs(back.lng - lon) % 360;
  if (dLon > 180) dLon = 360 - dLon;
  if (dLon > 0.01 || Math.abs(back.lat - lat) > 0.01) return false;
  const layers = landLayersPresent(map);
  if (!layers.length) return false;
  return map.queryRenderedFeatures([s.x, s.y], { layers }).length > 0;
}
