// The map's style: sources and layers bottom to top with their zoom ranges, the coast-archive
// zoom and the hideable groups (the slots the other layers go in: slots.ts).
import type { LayerSpecification, SourceSpecification, StyleSpecification } from 'maplibre-gl';
import type { Palette } from './palette';
import { sky } from './palette';
import { GRATICULE_LEVELS, graticuleData, parallelsData } from './graticule';

// The coast-archive zoom: the archive's own land and coast take over from here.
export const ARCHIVE_ZOOM = 7.000001;
export const DETAIL_ZOOM = 4.5;
export const FONT = 'Noto Sans Regular';

export const OVERLAY_SOURCES = ['routes', 'isochrones', 'imports', 'race', 'fleet', 'projections', 'pins', 'buoy'] as const;
export type OverlaySource = (typeof OVERLAY_SOURCES)[number];

const EMPTY = { type: 'FeatureCollection' as const, features: [] };
export const emptyCollection = () => ({ type: 'FeatureCollection' as const, features: [] as unknown[] });

export interface BaseGeometry {
  land110: unknown;
  coast110: unknown;
  borders110: unknown;
  land50: unknown;
  coast50: unknown;
  borders50: unknown;
  cities: unknown;
  countries: unknown;
}

export interface StyleInput {
  palette: Palette;
  base: BaseGeometry;
  projection: 'globe' | 'mercator';
  archive: string | null; // the archive's tile URL (pmtiles://…), or none
  archiveMaxZoom?: number;
  groups: { graticule: boolean; cities: boolean; countries: boolean };
  seaOnly: boolean;
}

export const CITY_TIERS = [
  { minzoom: 0, ranks: [0, 1] },
  { minzoom: 2.5, ranks: [2, 3] },
  { minzoom: 4, ranks: [4, 6] },
  { minzoom: 5.5, ranks: [7, 99] },
] as const;

export const COUNTRY_RANKS = [
  { minzoom: 0, size: [10, 16] },
  { minzoom: 1.5, size: [9, 14] },
  { minzoom: 2.75, size: [9, 13] },
  { minzoom: 4, size: [9, 12] },
] as const;

export function groupLayers(): Record<'graticule' | 'cities' | 'countries', string[]> {
  const grat = GRATICULE_LEVELS.flatMap((l) => [`${l.id}-casing`, l.id]);
  return {
    graticule: [...grat, 'parallels-casing', 'equator', 'tropics'],
    cities: CITY_TIERS.flatMap((_, i) => [`cities-dots-${i}`, `cities-labels-${i}`]),
    countries: ['borders-110', 'borders-50', 'borders-10', ...COUNTRY_RANKS.map((_, i) => `country-labels-${i}`)],
  };
}

// A GeoJSON source of lines or fills cut at the tile edges: no tile draws past its edge, so the
// map needs no stencil masks to keep translucent lines from being drawn twice where tiles meet
// (clipping.ts turns them off). Sources of points alone keep the library's buffer.
export const cut = (data: unknown): SourceSpecification => ({ type: 'geojson', data: data as never, buffer: 0 });

const zoomRamp = (z0: number, v0: number, z1: number, v1: number) => ['interpolate', ['linear'], ['zoom'], z0, v0, z1, v1];

export function buildStyle(s: StyleInput): StyleSpecification {
  const p = s.palette;
  const hasArchive = s.archive !== null;
  const belowArchive = hasArchive ? { maxzoom: ARCHIVE_ZOOM } : {};
  const vis = (on: boolean) => ({ visibility: on ? ('visible' as const) : ('none' as const) });
  const sources: Record<string, SourceSpecification> = {
    land110: cut(s.base.land110),
    coast110: cut(s.base.coast110),
    borders110: cut(s.base.borders110),
    land50: cut(s.base.land50),
    coast50: cut(s.base.coast50),
    borders50: cut(s.base.borders50),
    land10: cut(EMPTY),
    coast10: cut(EMPTY),
    borders10: cut(EMPTY),
  };
  for (const l of GRATICULE_LEVELS) sources[l.source] = cut(graticuleData(l));
  sources.parallels = cut(parallelsData());
  if (hasArchive) sources.coast = { type: 'vector', url: s.archive!, ...(s.archiveMaxZoom ? { maxzoom: s.archiveMaxZoom } : {}) };
  sources.cities = { type: 'geojson', data: s.base.cities as never };
  sources.countries = { type: 'geojson', data: s.base.countries as never };
  for (const o of OVERLAY_SOURCES) sources[o] = cut(EMPTY);

  const L: LayerSpecification[] = [
    { id: 'background', type: 'background', paint: { 'background-color': p.sphere } },
    { id: 'land-110', type: 'fill', source: 'land110', maxzoom: 3, paint: { 'fill-color': p.land } },
    { id: 'land-50', type: 'fill', source: 'land50', minzoom: 3, ...belowArchive, paint: { 'fill-color': p.land } },
    { id: 'land-10', type: 'fill', source: 'land10', minzoom: 5, ...belowArchive, paint: { 'fill-color': p.land } },
  ];
  if (hasArchive) {
    L.push(
      { id: 'land-full', type: 'fill', source: 'coast', 'source-layer': 'land', minzoom: ARCHIVE_ZOOM, paint: { 'fill-color': p.land } },
      { id: 'land-cover', type: 'fill', source: 'coast', 'source-layer': 'land', minzoom: ARCHIVE_ZOOM, layout: vis(s.seaOnly), paint: { 'fill-color': p.land, 'fill-opacity': 0.999 } },
    );
  }
  const g = vis(s.groups.graticule);
  for (const l of GRATICULE_LEVELS) {
    L.push({
      id: `${l.id}-casing`,
      type: 'line',
      source: l.source,
      minzoom: l.minzoom,
      layout: g,
      paint: { 'line-color': p.halo, 'line-width': zoomRamp(2, 2.6, 8, 3.4) as never, 'line-opacity': l.step === 10 ? 0.5 : 0.45, 'line-blur': 1.2 },
    });
  }
  L.push({
    id: 'parallels-casing',
    type: 'line',
    source: 'parallels',
    layout: g,
    paint: { 'line-color': p.halo, 'line-width': ['case', ['==', ['get', 'kind'], 'equator'], 3.8, 3] as never, 'line-opacity': 0.5, 'line-blur': 1.2 },
  });
  for (const l of GRATICULE_LEVELS) {
    L.push({ id: l.id, type: 'line', source: l.source, minzoom: l.minzoom, layout: g, paint: { 'line-color': p.graticule, 'line-width': zoomRamp(2, 0.8, 8, 1.1) as never, 'line-opacity': l.step === 10 ? 0.85 : 0.8 } });
  }
  L.push(
    { id: 'equator', type: 'line', source: 'parallels', filter: ['==', ['get', 'kind'], 'equator'], layout: g, paint: { 'line-color': p.equator, 'line-width': 1.5, 'line-opacity': 0.9 } },
    { id: 'tropics', type: 'line', source: 'parallels', filter: ['!=', ['get', 'kind'], 'equator'], layout: g, paint: { 'line-color': p.tropics, 'line-width': 1, 'line-opacity': 0.85, 'line-dasharray': [5, 4] } },
  );
  const c = vis(s.groups.countries);
  L.push(
    { id: 'borders-110', type: 'line', source: 'borders110', maxzoom: 3, layout: c, paint: { 'line-color': p.border, 'line-width': 0.7, 'line-opacity': 0.8 } },
    { id: 'borders-50', type: 'line', source: 'borders50', minzoom: 3, layout: c, paint: { 'line-color': p.border, 'line-width': 0.8, 'line-opacity': 0.8 } },
    { id: 'borders-10', type: 'line', source: 'borders10', minzoom: 5, layout: c, paint: { 'line-color': p.border, 'line-width': 0.9, 'line-opacity': 0.8 } },
  );
  const round = { 'line-cap': 'round' as const, 'line-join': 'round' as const };
  L.push(
    { id: 'coast-110', type: 'line', source: 'coast110', maxzoom: 3, layout: round, paint: { 'line-color': p.coast, 'line-width': 1.25 } },
    { id: 'coast-50', type: 'line', source: 'coast50', minzoom: 3, ...belowArchive, layout: round, paint: { 'line-color': p.coast, 'line-width': 1.25 } },
    { id: 'coast-10', type: 'line', source: 'coast10', minzoom: 5, ...belowArchive, layout: round, paint: { 'line-color': p.coast, 'line-width': 1.25 } },
  );
  if (hasArchive) L.push({ id: 'coast-full', type: 'line', source: 'coast', 'source-layer': 'coast', minzoom: ARCHIVE_ZOOM, layout: round, paint: { 'line-color': p.coast, 'line-width': 1.25 } });
  COUNTRY_RANKS.forEach((r, i) => {
    L.push({
      id: `country-labels-${i}`,
      type: 'symbol',
      source: 'countries',
      minzoom: r.minzoom,
      filter: ['==', ['get', 'rank'], i],
      layout: {
        ...c,
        'text-field': ['get', 'name'],
        'text-font': [FONT],
        'text-size': zoomRamp(1, r.size[0], 6, r.size[1]) as never,
        'text-transform': 'uppercase',
        'text-letter-spacing': 0.15,
        'text-max-width': 6,
        'text-padding': 6,
        'symbol-sort-key': ['-', 0, ['get', 'km2']],
      },
      paint: { 'text-color': p.country, 'text-halo-color': p.halo, 'text-halo-width': 1.2, 'text-opacity': 0.85 },
    });
  });
  const ct = vis(s.groups.cities);
  const tierFilter = (ranks: readonly number[]) => ['all', ['>=', ['get', 'rank'], ranks[0]], ['<=', ['get', 'rank'], ranks[1]]] as never;
  CITY_TIERS.forEach((tier, i) => {
    L.push({ id: `cities-dots-${i}`, type: 'circle', source: 'cities', minzoom: tier.minzoom, filter: tierFilter(tier.ranks), layout: ct, paint: { 'circle-color': p.city, 'circle-radius': zoomRamp(1, 1.6, 6, 3) as never, 'circle-opacity': 0.9 } });
  });
  CITY_TIERS.forEach((tier, i) => {
    L.push({
      id: `cities-labels-${i}`,
      type: 'symbol',
      source: 'cities',
      minzoom: tier.minzoom,
      filter: tierFilter(tier.ranks),
      layout: {
        ...ct,
        'text-field': ['get', 'name'],
        'text-font': [FONT],
        'text-size': zoomRamp(1, 10, 6, 13) as never,
        'text-anchor': 'left',
        'text-offset': [0.5, 0],
        'text-max-width': 8,
        'text-padding': 4,
        'symbol-sort-key': ['get', 'rank'],
      },
      paint: { 'text-color': p.label, 'text-halo-color': p.halo, 'text-halo-width': 1.2, 'text-opacity': 0.9 },
    });
  });
  L.push({
    id: 'buoy',
    type: 'symbol',
    source: 'buoy',
    layout: { 'icon-image': ['case', ['==', ['get', 'land'], true], 'windmill', 'buoy'], 'icon-anchor': 'bottom', 'icon-allow-overlap': true, 'icon-ignore-placement': true },
  });
  return {
    version: 8,
    name: 'marlinde-router earth look',
    glyphs: `${typeof location === 'undefined' ? '' : location.origin}/fonts/{fontstack}/{range}.pbf`,
    projection: { type: s.projection },
    sky: sky(p) as never,
    sources,
    layers: L,
  };
}

// The zoom ranges of the archive's layers: C to 24, and 5 to 24 once the zoom has reached C (so the
// full-resolution coast stays in view when zooming back out to 5).
export function archiveRange(reachedArchiveZoom: boolean): [number, number] {
  return reachedArchiveZoom ? [5, 24] : [ARCHIVE_ZOOM, 24];
}

export const ARCHIVE_LAYERS = ['land-full', 'land-cover', 'coast-full'] as const;
export const FIFTY_LAYERS = ['land-50', 'coast-50', 'borders-50'] as const;
export const LAND_LAYERS = ['land-110', 'land-50', 'land-10', 'land-full'] as const;
