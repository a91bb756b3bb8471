// Whether a screen point shows a place of the map. Off the globe's disc, in the space around it, the
// map library still unprojects a point, to one on the globe's rim, whose own round trip through
// degrees holds: only projecting it back tells, as it lands on the rim, not under the pointer.
import { normaliseLon } from '../state/units';

export interface ScreenMap {
  project(p: [number, number]): { x: number; y: number };
  unproject(p: [number, number]): { lng: number; lat: number };
}

const TOLERANCE_PX = 1;

// The place under a screen point, its longitude within −180..180; null off the map.
export function placeAt(map: ScreenMap, x: number, y: number): { lat: number; lon: number } | null {
  const at = map.unproject([x, y]);
  if (!Number.isFinite(at.lng) || !Number.isFinite(at.lat)) return null;
  const back = map.project([at.lng, at.lat]);
  if (!(Math.abs(back.x - x) <= TOLERANCE_PX && Math.abs(back.y - y) <= TOLERANCE_PX)) return null;
  return { lat: at.lat, lon: normaliseLon(at.lng) };
}
