// What the map offers the parts that draw on it (routes, isochrones, imports, races, the fleet,
// projections, pins) once it exists: their sources' data, their layers in their slots and the map
// itself. Calls made before the map has loaded wait for it.
import type { AddLayerObject, GeoJSONSource, Map as MapLibreMap } from 'maplibre-gl';
import { OVERLAY_SOURCES, type OverlaySource } from './style';
import { addSlotLayer, type Slot } from './slots';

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

// Adds a layer on top of its slot (`map/slots.ts`).
export async function addOverlayLayer(slot: Slot, layer: AddLayerObject): Promise<void> {
  addSlotLayer(await mapPromise, slot, layer);
}
