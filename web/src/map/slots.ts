// The map's layers bottom to top, by slot. A layer added to a slot goes on top of that slot, under
// every layer of a later one, so what draws over what is this list and not the order in which the
// parts happen to add their layers (within one slot the later layer draws over the earlier). The
// style's own layers stand in the slots marked "style".
import type { AddLayerObject, Map as MapLibreMap } from 'maplibre-gl';

export const SLOTS = [
  'land', // the background and the land fills (style)
  'weather-fields', // particles, colour fields, rain, isobars: over the land, under the sea-only cover
  'sea-cover', // the archive's land drawn again over the fields in sea-only mode (style)
  'model-coverage', // the outline of a regional model
  'lines', // graticules, parallels, borders, coasts (style)
  'wind-glyphs',
  'names', // countries and cities (style)
  'isobar-labels',
  // The route, the imported routes, the projections and the game interleave here as the page has
  // always drawn them (the order their modules added their layers at start); kept one layer to a
  // slot so that none moves.
  'isochrones',
  'imports',
  'query-lines', // projections and the /near alternative
  'fleet-tracks',
  'isochrone-labels',
  'query-dots',
  'own-track',
  'route-casing',
  'query-labels',
  'own-orders',
  'route-lines',
  // The highs and lows over the route's lines, isochrones and their labels: a centre that a route
  // crosses is still read, and the isochrones' labels give way to it (placed first, it wins).
  'pressure-centres',
  'route-weather', // the bars where a newer run takes over
  'fleet-boats',
  'route-pins', // start, destination, waypoints
  'game-boat',
  'route-boats', // the waypoints' numbers, the other routes' boats, the route's boat
  'race', // zones, course, finish, gates and their labels
  'buoy', // (style)
] as const;

export type Slot = (typeof SLOTS)[number];

const rank = new Map<Slot, number>(SLOTS.map((s, i) => [s, i]));

// The slots of the style's own layers, by their ids.
export function styleSlot(id: string): Slot {
  if (id === 'buoy') return 'buoy';
  if (id === 'land-cover') return 'sea-cover';
  if (id === 'background' || id.startsWith('land-')) return 'land';
  if (id.startsWith('country-labels-') || id.startsWith('cities-')) return 'names';
  return 'lines';
}

// The slots of the layers added through `addSlotLayer`, per map.
const added = new WeakMap<object, Map<string, Slot>>();

export function slotOf(map: object, id: string): Slot {
  return added.get(map)?.get(id) ?? styleSlot(id);
}

type SlotMap = Pick<MapLibreMap, 'addLayer' | 'getLayersOrder'>;

// Adds a layer on top of its slot.
export function addSlotLayer(map: SlotMap, slot: Slot, layer: AddLayerObject): void {
  const mine = rank.get(slot)!;
  const above = map.getLayersOrder().find((id) => rank.get(slotOf(map, id))! > mine);
  let slots = added.get(map);
  if (!slots) added.set(map, (slots = new Map()));
  slots.set(layer.id, slot);
  map.addLayer(layer, above);
}
