// The stage's map: the map library and the base data loaded (the library after the first render:
// it is a megabyte of script; its worker from its fixed address), the map made over them, and the
// shape of the parts installed on it. Each installer takes the stage, hooks its part to the map
// and the page's state, and returns what undoes it.
import type { Map as MapLibreMap } from 'maplibre-gl';
import { feature, mesh } from 'topojson-client';
import type { CountriesTopology } from './detail-protocol';
import { BASE_DATA } from './base-data';
import { page, resolvedTheme, type PageState } from '../state/page';
import { PALETTES, palette, type ThemeName } from './palette';
import { ARCHIVE_ZOOM, buildStyle, type BaseGeometry } from './style';
import { landPolygons, lineCollection, meshLines, polygonCollection, type Polygon } from './land';
import { chooseArchive, probeArchives, registerArchives, type CoastArchive } from './coast';
import { isLandAt } from './land-test';
import { landMask } from './mask';
import { withoutTileClipping } from './clipping';

export const MAP_WORKER = '/vendor/maplibre/maplibre-gl-worker.mjs';

export type MapLibrary = typeof import('maplibre-gl');

export const themeOf = (s: PageState): ThemeName => (s.mapMode === 'app' ? resolvedTheme(s) : s.mapMode);

export interface MapStage {
  lib: MapLibrary;
  map: MapLibreMap;
  archives: readonly CoastArchive[];
  archive: CoastArchive | null; // the coast archive shown (a switch repoints it in place)
  reachedArchive: boolean; // the zoom has reached the archive's once: its layers start at 5 since
  land50: Polygon[]; // the 1:50m land, for the isobar labels' raster
}

export type Installer = (stage: MapStage) => () => void;

export const nothing = (): void => {};

export interface StageData {
  lib: MapLibrary;
  t110: CountriesTopology;
  t50: CountriesTopology;
  cities: unknown;
  countries: unknown;
  archives: CoastArchive[];
}

async function json<T>(url: string): Promise<T> {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return (await r.json()) as T;
}

export async function loadStage(): Promise<StageData> {
  const lib = await import('maplibre-gl');
  lib.setWorkerUrl(new URL(MAP_WORKER, location.origin).href);
  const [t110, t50, cities, countries, archives] = await Promise.all([
    json<CountriesTopology>(BASE_DATA.countries110),
    json<CountriesTopology>(BASE_DATA.countries50),
    json<unknown>(BASE_DATA.cities),
    json<unknown>(BASE_DATA.countryLabels),
    probeArchives(location.origin),
  ]);
  return { lib, t110, t50, cities, countries, archives };
}

function baseGeometry(t110: CountriesTopology, t50: CountriesTopology, cities: unknown, countries: unknown): { base: BaseGeometry; land110: Polygon[]; land50: Polygon[] } {
  const land110 = landPolygons(feature(t110, t110.objects.land) as never);
  const land50 = landPolygons(feature(t50, t50.objects.land) as never);
  const borders = (tp: CountriesTopology) => lineCollection(meshLines(mesh(tp, tp.objects.countries, (a, b) => a !== b)));
  return {
    land110,
    land50,
    base: {
      land110: polygonCollection(land110),
      coast110: lineCollection(meshLines(mesh(t110, t110.objects.land))),
      borders110: borders(t110),
      land50: polygonCollection(land50),
      coast50: lineCollection(meshLines(mesh(t50, t50.objects.land))),
      borders50: borders(t50),
      cities,
      countries,
    },
  };
}

// The map in the container, at the fragment's view, with the coast archive of the user's choice.
export function makeStage(d: StageData, container: HTMLElement): MapStage {
  const { lib, archives } = d;
  registerArchives(lib, archives);
  page.update({ coastArchives: { osm: archives.some((a) => a.name === 'osm'), gshhg: archives.some((a) => a.name === 'gshhg') } });
  const s0 = page.getState();
  const archive: CoastArchive | null = chooseArchive(archives, s0.view.coast);
  if (!archive) console.info('zel: no coast archive; Natural Earth 1:10m is used at every zoom');
  const { base, land110, land50 } = baseGeometry(d.t110, d.t50, d.cities, d.countries);
  landMask.loadPolygons('110m', polygonCollection(land110));
  landMask.loadPolygons('50m', polygonCollection(land50));
  landMask.coverZoom = archive ? ARCHIVE_ZOOM : null;
  palette.name = themeOf(s0);
  palette.colours = PALETTES[palette.name];
  const [lon, lat, zoom] = s0.view.center;
  const map: MapLibreMap = new lib.Map({
    container,
    center: [lon, lat],
    zoom,
    minZoom: 0.5,
    maxZoom: archive ? 15 : 10,
    maxPitch: 0,
    pitchWithRotate: false,
    attributionControl: false,
    keyboard: false,
    renderWorldCopies: true,
    canvasContextAttributes: { antialias: true },
    style: buildStyle({
      palette: palette.colours,
      base,
      projection: s0.view.proj,
      archive: archive?.url ?? null,
      archiveMaxZoom: archive?.maxZoom,
      groups: { graticule: s0.view.graticule, cities: s0.view.cities, countries: s0.view.countries },
      seaOnly: s0.view.clip,
    }),
  });
  withoutTileClipping(map);
  const zel = flowHooks();
  zel.map = map;
  zel.mask = landMask;
  zel.isLand = (lo: number, la: number) => isLandAt(map as never, lo, la);
  zel.route = null;
  return { lib, map, archives, archive, reachedArchive: false, land50 };
}

// What the browser flows read of the page (`window.zel`).
export const flowHooks = (): Record<string, unknown> => (window as unknown as { zel: Record<string, unknown> }).zel;
