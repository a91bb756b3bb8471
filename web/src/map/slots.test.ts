import { describe, expect, it, vi } from 'vitest';
import { buildStyle } from './style';
import { PALETTES } from './palette';
import { SLOTS, styleSlot, type Slot } from './slots';

// The layer list of a map, as MapLibre keeps it (a layer added before one it does not have is an
// error there too), with what the weather's installation asks of the map.
class LayerList {
  layers: { id: string }[] = [];
  sources = new Map<string, unknown>();
  getLayer = (id: string) => this.layers.find((l) => l.id === id);
  getLayersOrder = () => this.layers.map((l) => l.id);
  addLayer(l: { id: string }, before?: string) {
    if (before !== undefined && !this.getLayer(before)) throw new Error(`no layer ${before}`);
    this.layers.splice(before ? this.layers.findIndex((x) => x.id === before) : this.layers.length, 0, l);
  }
  addSource = (id: string, s: object) => this.sources.set(id, { ...s, setData() {} });
  getSource = (id: string) => this.sources.get(id);
  setLayoutProperty() {}
  on() {}
  off() {}
  getBounds = () => ({ getWest: () => -10, getEast: () => 10, getSouth: () => -10, getNorth: () => 10 });
  triggerRepaint() {}
}

const base = { land110: {}, coast110: {}, borders110: {}, land50: {}, coast50: {}, borders50: {}, cities: {}, countries: {} };
const styleLayers = (archive: string | null) => buildStyle({ palette: PALETTES.dark, base, projection: 'globe', archive, groups: { graticule: true, cities: true, countries: true }, seaOnly: false }).layers;

// The page's layers as the browser draws them (every flow's final map), bottom to top: as before the
// slots, but for the pressure centres, which come over the route's lines.
const GRATICULE = ['graticule-casing', 'graticule-5-casing', 'graticule-1-casing', 'graticule-025-casing', 'graticule-005-casing', 'parallels-casing', 'graticule', 'graticule-5', 'graticule-1', 'graticule-025', 'graticule-005', 'equator', 'tropics'];
const FIELDS = ['wind-particles', 'wind-overlay', 'field-overlay', 'rain-overlay', 'isobars', 'isobars-compared'];
const NAMES = ['country-labels-0', 'country-labels-1', 'country-labels-2', 'country-labels-3', 'cities-dots-0', 'cities-dots-1', 'cities-dots-2', 'cities-dots-3', 'cities-labels-0', 'cities-labels-1', 'cities-labels-2', 'cities-labels-3'];
const BORDERS = ['borders-110', 'borders-50', 'borders-10'];
const ON_TOP = [
  'isobar-labels',
  'isochrones',
  'imports',
  'route-queries',
  'fleet-tracks',
  'isochrone-labels',
  'route-query-dots',
  'own-track',
  'route-casing',
  'route-query-labels',
  'own-orders',
  'route-lines',
  'pressure-centres',
  'route-weather',
  'fleet-boats',
  'route-pins',
  'game-boat',
  'route-pin-labels',
  'route-other-boats',
  'route-boat',
  'race-zones',
  'race-zone-lines',
  'race-course',
  'race-finish',
  'race-gates',
  'race-labels',
  'buoy',
];
const TODAY = {
  plain: ['background', 'land-110', 'land-50', 'land-10', ...FIELDS, 'model-coverage', ...GRATICULE, ...BORDERS, 'coast-110', 'coast-50', 'coast-10', 'wind-glyphs', ...NAMES, ...ON_TOP],
  archive: ['background', 'land-110', 'land-50', 'land-10', 'land-full', ...FIELDS, 'land-cover', 'model-coverage', ...GRATICULE, ...BORDERS, 'coast-110', 'coast-50', 'coast-10', 'coast-full', 'wind-glyphs', ...NAMES, ...ON_TOP],
};

// Each part's layers in the slots its module names, in the order it adds them.
const PARTS: Record<string, [Slot, string][]> = {
  route: [
    ['isochrones', 'isochrones'],
    ['isochrone-labels', 'isochrone-labels'],
    ['route-casing', 'route-casing'],
    ['route-lines', 'route-lines'],
  ],
  imports: [['imports', 'imports']],
  queries: [
    ['query-lines', 'route-queries'],
    ['query-dots', 'route-query-dots'],
    ['query-labels', 'route-query-labels'],
    ['route-weather', 'route-weather'],
    ['route-pins', 'route-pins'],
    ['route-boats', 'route-pin-labels'],
    ['route-boats', 'route-other-boats'],
    ['route-boats', 'route-boat'],
  ],
  game: [
    ['fleet-tracks', 'fleet-tracks'],
    ['own-track', 'own-track'],
    ['own-orders', 'own-orders'],
    ['fleet-boats', 'fleet-boats'],
    ['game-boat', 'game-boat'],
  ],
  race: ['race-zones', 'race-zone-lines', 'race-course', 'race-finish', 'race-gates', 'race-labels'].map((id) => ['race', id] as [Slot, string]),
};

// A fresh page (the overlay API waits for its one map): the style, the weather installed on load,
// then the parts adding their layers, each one after the other, the parts started in `order`,
// all at once or one part after another.
async function pageLayers(archive: string | null, order: string[], together: boolean): Promise<string[]> {
  vi.resetModules();
  const { installWeather } = await import('../weather/weather');
  const { addOverlayLayer, mapLoaded } = await import('./overlays');
  const { landMask } = await import('./mask');
  const map = new LayerList();
  for (const l of styleLayers(archive)) map.addLayer(l);
  installWeather({ map: map as never, mask: landMask, cssWidth: 600, landRaster: () => null, repaint() {}, time: () => 0 }).dispose();
  const part = async (name: string) => {
    for (const [slot, id] of PARTS[name]) await addOverlayLayer(slot, { id, type: 'line', source: 'routes' });
  };
  const started = together ? Promise.all(order.map(part)) : order.reduce((p, name) => p.then(() => part(name)), Promise.resolve());
  mapLoaded(map as never);
  await started;
  return map.getLayersOrder();
}

describe('layer slots', () => {
  it.each([null, 'pmtiles://x'])('the style (archive %s) lists its own layers in slot order, the buoy on top', (archive) => {
    const ranks = styleLayers(archive).map((l) => SLOTS.indexOf(styleSlot(l.id)));
    expect(ranks).toEqual([...ranks].sort((a, b) => a - b));
    expect(styleSlot(styleLayers(archive).at(-1)!.id)).toBe('buoy');
  });

  const starts: [string, string[], boolean][] = [
    ['the page start', ['route', 'imports', 'queries', 'game', 'race'], true],
    ['reversed', ['race', 'game', 'queries', 'imports', 'route'], true],
    ['one part after another', ['route', 'imports', 'queries', 'game', 'race'], false],
    ['the race first, one after another', ['race', 'queries', 'route', 'game', 'imports'], false],
  ];
  it.each(starts)('draw what the page drew, whichever part adds its layers first: %s', async (_, order, together) => {
    expect(await pageLayers(null, order, together)).toEqual(TODAY.plain);
    expect(await pageLayers('pmtiles://x', order, together)).toEqual(TODAY.archive);
  });
});
