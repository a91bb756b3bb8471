// What the map offers the parts that draw on it (routes, isochrones, imports, races, the fleet,
// projections, pins) once it exists: their sources' data, their layers in the overlay slot, the
// land test and the map itself. Calls made before the map has loaded wait for it.
import type { AddLayerObject, GeoJSONSource, Map as MapLibreMap } from 'maplibre-gl';
import { OVERLAY_SOURCES, type OverlaySource } from './style';
import { isLandAt } from './land-test';

let ready: (map: MapLibreMap) => void = () => {};
let current: MapLibreMap | null = null;
const mapPromise = new Promise<MapLibreMap>((resolve) => {
  ready = resolve;
});

// Called by the stage once the style has loaded and the weather layers are in.
export function mapLoaded(map: MapLibreMap): void {
  current = map;
  ready(map);
}

export const whenMap = (): Promise<MapLibreMap> => mapPromise;
export const loadedMap = (): MapLibreMap | null => current;

export { OVERLAY_SOURCES, type OverlaySource };

// Replaces the data of an overlay source (a GeoJSON collection).
export async function setOverlayData(source: OverlaySource, data: unknown): Promise<void> {
  const map = await mapPromise;
  (map.getSource(source) as GeoJSONSource | undefined)?.setData(data as never);
}

// Adds a layer in the overlay slot (above the base map's names, below the buoy). An `isochrones`
// layer also takes the pressure centres and the isobar labels under it.
export async function addOverlayLayer(layer: AddLayerObject, below: string = 'buoy'): Promise<void> {
  const map = await mapPromise;
  map.addLayer(layer, map.getLayer(below) ? below : undefined);
  if (layer.id === 'isochrones') {
    if (map.getLayer('pressure-centres')) map.moveLayer('pressure-centres', 'isochrones');
    if (map.getLayer('isobar-labels')) map.moveLayer('isobar-labels', 'pressure-centres');
  }
}

// The land test of a point (false before the map exists and off the visible globe).
export function isLand(lon: number, lat: number): boolean {
  return current ? isLandAt(current as never, lon, lat) : false;
}
