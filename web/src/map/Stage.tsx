// The stage: the map under everything, and what sits on it (graticule edge labels, scale bar,
// credit line, legend). The map library is loaded after the first render (it is a megabyte of
// script), its worker from its fixed address.
import { useEffect, useRef, useState } from 'react';
import type { Map as MapLibreMap } from 'maplibre-gl';
import { feature, mesh } from 'topojson-client';
import type { Topology, GeometryCollection } from 'topojson-specification';
import { BASE_DATA } from './base-data';
import { page, resolvedTheme, setNote, setView, type PageState } from '../state/page';
import { watch } from '../state/store';
import { mapClicks, onKeyAction } from '../state/registries';
import { t } from '../state/messages';
import { convertDistance, formatNumber, UNIT_LABELS } from '../state/units';
import { PALETTES, palette, recolour, recolourMap, sky, type ThemeName } from './palette';
import { ARCHIVE_LAYERS, ARCHIVE_ZOOM, DETAIL_ZOOM, FIFTY_LAYERS, archiveRange, buildStyle, groupLayers, type BaseGeometry } from './style';
import { landPolygons, lineCollection, meshLines, polygonCollection, type Polygon } from './land';
import { edgeLabels, graticuleStep, type EdgeLabel, type LabelView } from './graticule';
import { scaleBar, type ScaleBar } from './scale';
import { attachPacer } from './pacer';
import { chooseArchive, probeArchives, registerArchives, type CoastArchive } from './coast';
import { registerIcons } from './icons';
import { isLandAt } from './land-test';
import { landMask } from './mask';
import { mapLoaded } from './overlays';
import { withoutTileClipping } from './clipping';
import { installWeather, type Weather } from '../weather/weather';
import { landRaster } from '../weather/isobars';
import { Legend } from '../weather/Legend';

export const MAP_WORKER = '/vendor/maplibre/maplibre-gl-worker.mjs';
export const DETAIL_PROTOCOL = '/vendor/zel-detail-protocol.mjs';
export const DETAIL_LINE = 'zel: Natural Earth 1:10m detail loaded, shown from zoom 5';

type Topo = Topology<{ countries: GeometryCollection; land: GeometryCollection }>;

const themeOf = (s: PageState): ThemeName => (s.mapMode === 'app' ? resolvedTheme(s) : s.mapMode);

async function json<T>(url: string): Promise<T> {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return (await r.json()) as T;
}

function baseGeometry(t110: Topo, t50: Topo, cities: unknown, countries: unknown): { base: BaseGeometry; land110: Polygon[]; land50: Polygon[] } {
  const land110 = landPolygons(feature(t110, t110.objects.land) as never);
  const land50 = landPolygons(feature(t50, t50.objects.land) as never);
  const borders = (tp: Topo) => lineCollection(meshLines(mesh(tp, tp.objects.countries, (a, b) => a !== b)));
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

interface Overlay {
  labels: EdgeLabel[];
  scale: (ScaleBar & { text: string }) | null;
  credit: boolean;
}

export function Stage() {
  const ref = useRef<HTMLDivElement>(null);
  const [overlay, setOverlay] = useState<Overlay>({ labels: [], scale: null, credit: false });
  const graticule = usePageGraticule();
  useEffect(() => {
    let disposed = false;
    const stops: (() => void)[] = [];
    (async () => {
      const maplibregl = await import('maplibre-gl');
      maplibregl.setWorkerUrl(new URL(MAP_WORKER, location.origin).href);
      const [t110, t50, cities, countries, archives] = await Promise.all([
        json<Topo>(BASE_DATA.countries110),
        json<Topo>(BASE_DATA.countries50),
        json<unknown>(BASE_DATA.cities),
        json<unknown>(BASE_DATA.countryLabels),
        probeArchives(location.origin),
      ]);
      if (disposed || !ref.current) return;
      registerArchives(maplibregl, archives);
      page.update({ coastArchives: { osm: archives.some((a) => a.name === 'osm'), gshhg: archives.some((a) => a.name === 'gshhg') } });
      const s0 = page.getState();
      let archive: CoastArchive | null = chooseArchive(archives, s0.view.coast);
      if (!archive) console.info('zel: no coast archive; Natural Earth 1:10m is used at every zoom');
      const { base, land110, land50 } = baseGeometry(t110, t50, cities, countries);
      landMask.loadPolygons('110m', polygonCollection(land110));
      landMask.loadPolygons('50m', polygonCollection(land50));
      landMask.coverZoom = archive ? ARCHIVE_ZOOM : null;
      let raster: Uint8Array | null = null;
      const isobarRaster = () => (raster ??= landRaster(land50));
      palette.name = themeOf(s0);
      palette.colours = PALETTES[palette.name];
      const [lon, lat, zoom] = s0.view.center;
      const map: MapLibreMap = new maplibregl.Map({
        container: ref.current,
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
      const zel = (window as unknown as { zel: Record<string, unknown> }).zel;
      zel.map = map;
      zel.mask = landMask;
      zel.isLand = (lo: number, la: number) => isLandAt(map as never, lo, la);
      zel.route = null;
      stops.push(() => map.remove());
      landMask.onChanged = () => map.triggerRepaint();
      const pacer = attachPacer(map as never);
      const fps = (f: string) => pacer.setCap(f === 'max' ? null : Number(f));
      fps(s0.view.fps);
      stops.push(watch(page, (x) => x.view.fps, fps), () => pacer.dispose());
      map.on('error', (e) => {
        const message = e.error?.message ?? String(e);
        console.error('map error', message);
        if ((e as { sourceId?: string }).sourceId === 'land10') {
          setNote('detail', t('app.error.detailMap', { message }));
          detail = 'failed';
        }
      });

      // Detail and archive zoom ranges.
      let detail: 'no' | 'asked' | 'active' | 'failed' = 'no';
      let detailSet = false;
      zel.detail = () => detail;
      let reachedArchive = false;
      const askDetail = async () => {
        detail = 'asked';
        try {
          await maplibregl.importScriptInWorkers(new URL(DETAIL_PROTOCOL, location.origin).href);
          landMask.loadUrl('10m', BASE_DATA.land10);
          for (const name of ['land', 'coast', 'borders']) (map.getSource(`${name}10`) as unknown as { setData(d: string): void }).setData(`zel://detail/${name}`);
          detailSet = true;
        } catch (e) {
          detail = 'failed';
          setNote('detail', t('app.error.detailMap', { message: e instanceof Error ? e.message : String(e) }));
        }
      };
      // The detail counts as loaded when its land source reports its new data (its content event
      // after the data was set; a failure comes as a map error of that source).
      const detailLoaded = (e: { sourceId?: string; sourceDataType?: string }) => {
        if (detail !== 'asked' || !detailSet || e.sourceId !== 'land10' || (e.sourceDataType !== 'metadata' && e.sourceDataType !== 'content')) return;
        detail = 'active';
        for (const id of FIFTY_LAYERS) map.setLayerZoomRange(id, 3, 5);
        landMask.detailActive = true;
        console.info(DETAIL_LINE);
        map.triggerRepaint();
      };
      map.on('sourcedata', detailLoaded);
      const onZoom = () => {
        const z = map.getZoom();
        if (detail === 'no' && z >= DETAIL_ZOOM) void askDetail();
        if (archive && !reachedArchive && z >= ARCHIVE_ZOOM) {
          reachedArchive = true;
          const [lo, hi] = archiveRange(true);
          for (const id of ARCHIVE_LAYERS) map.setLayerZoomRange(id, lo, hi);
        }
      };
      map.on('zoomend', onZoom);

      // What sits on the map: edge labels, scale bar, credit line.
      const labelView: LabelView = {
        width: 0,
        height: 0,
        unproject(x, y) {
          const p = map.unproject([x, y]);
          const back = map.project(p);
          return Math.hypot(back.x - x, back.y - y) > 2 ? null : { lon: p.lng, lat: p.lat };
        },
        project(lo, la) {
          const p = map.project([lo, la]);
          const back = map.unproject(p);
          let d = Math.abs(back.lng - lo) % 360;
          if (d > 180) d = 360 - d;
          return d > 0.01 || Math.abs(back.lat - la) > 0.01 ? null : { x: p.x, y: p.y };
        },
      };
      const drawOverlay = () => {
        const c = map.getCanvas();
        labelView.width = c.clientWidth;
        labelView.height = c.clientHeight;
        const v = page.getState().view;
        const labels = v.graticule ? edgeLabels(labelView, graticuleStep(map.getZoom()), v.units.position) : [];
        const bar = scaleBar(labelView, (km) => convertDistance(km / 1.852, v.units.distance));
        const z = map.getZoom();
        const credit = archive?.name === 'osm' && z >= (reachedArchive ? 5 : ARCHIVE_ZOOM);
        setOverlay({ labels, scale: bar ? { ...bar, text: `${formatNumber(bar.value, bar.value < 1 ? 2 : 0)} ${UNIT_LABELS.distance[v.units.distance]}` } : null, credit });
      };
      map.on('move', drawOverlay);
      map.on('resize', drawOverlay);
      stops.push(watch(page, (x) => `${x.view.graticule}/${x.view.units.position}/${x.view.units.distance}`, drawOverlay));

      map.on('moveend', () => {
        const c = map.getCenter();
        setView({ center: [c.lng, c.lat, map.getZoom()] });
      });
      map.on('click', (e) => {
        const click = { lat: e.lngLat.lat, lon: e.lngLat.lng, point: { x: e.point.x, y: e.point.y } };
        if (!mapClicks.run(click)) setView({ buoy: { lat: click.lat, lon: click.lon } });
      });
      const showBuoy = () => {
        const b = page.getState().view.buoy;
        const land = b ? isLandAt(map as never, b.lon, b.lat) : false;
        (map.getSource('buoy') as { setData(d: unknown): void } | undefined)?.setData({
          type: 'FeatureCollection',
          features: b ? [{ type: 'Feature', geometry: { type: 'Point', coordinates: [b.lon, b.lat] }, properties: { land } }] : [],
        });
      };

      // Theme: every paint colour equal to an old palette colour takes the new one of its role.
      const applyTheme = () => {
        const next = themeOf(page.getState());
        if (next === palette.name) return;
        const change = recolourMap(palette.colours, PALETTES[next]);
        palette.name = next;
        palette.colours = PALETTES[next];
        // The layers one by one (the whole style would serialise every source's data too).
        for (const id of map.getLayersOrder()) {
          if (map.getLayer(id)?.type === 'custom') continue;
          const spec = (map.getLayer(id) as unknown as { serialize?: () => { paint?: Record<string, unknown> } } | undefined)?.serialize?.();
          for (const [k, value] of Object.entries(spec?.paint ?? {})) {
            if (!k.endsWith('-color')) continue;
            const to = recolour(value, change);
            if (to) (map.setPaintProperty as (id: string, name: string, v: unknown) => void).call(map, id, k, to);
          }
        }
        map.setSky(sky(palette.colours) as never);
        map.triggerRepaint();
      };

      let weather: Weather | null = null;
      map.on('load', () => {
        registerIcons(map, window.devicePixelRatio || 1);
        weather = installWeather({ map, mask: landMask, hasArchive: archive !== null, cssWidth: window.innerWidth, landRaster: isobarRaster, repaint: () => map.triggerRepaint() });
        zel.weather = weather;
        showBuoy();
        onZoom();
        drawOverlay();
        applyTheme();
        mapLoaded(map);
      });
      stops.push(() => weather?.dispose());
      stops.push(watch(page, (x) => x.view.buoy, showBuoy));
      // The first complete draw (style, base data, tiles and the weather layers in), for the figures.
      map.once('idle', () => performance.mark('zel:map'));
      map.on('idle', () => {
        // The buoy's icon depends on what is drawn under it (the land test asks the rendered land).
        const b = page.getState().view.buoy;
        const f = (map.getSource('buoy') as { serialize(): { data?: { features?: { properties?: { land?: boolean } }[] } } } | undefined)?.serialize().data;
        if (b && f?.features?.[0]?.properties?.land !== isLandAt(map as never, b.lon, b.lat)) showBuoy();
      });
      stops.push(watch(page, (x) => x.view.proj, (p) => map.setProjection({ type: p })));
      stops.push(
        watch(page, (x) => x.view.center, (c) => {
          const here = map.getCenter();
          if (Math.abs(here.lng - c[0]) > 1e-6 || Math.abs(here.lat - c[1]) > 1e-6 || Math.abs(map.getZoom() - c[2]) > 1e-6) map.jumpTo({ center: [c[0], c[1]], zoom: c[2] });
        }),
      );
      stops.push(watch(page, (x) => themeOf(x), () => (map.isStyleLoaded() ? applyTheme() : map.once('load', applyTheme))));
      const groups = groupLayers();
      const showGroups = (v: PageState['view']) => {
        for (const g of ['graticule', 'cities', 'countries'] as const) for (const id of groups[g]) if (map.getLayer(id)) map.setLayoutProperty(id, 'visibility', v[g] ? 'visible' : 'none');
        if (map.getLayer('land-cover')) map.setLayoutProperty('land-cover', 'visibility', v.clip ? 'visible' : 'none');
      };
      stops.push(watch(page, (x) => `${x.view.graticule}/${x.view.cities}/${x.view.countries}/${x.view.clip}`, () => showGroups(page.getState().view)));
      // A switch between the archives repoints the `coast` source in place.
      stops.push(
        watch(page, (x) => x.view.coast, (name) => {
          const next = archives.find((a) => a.name === name);
          if (!next || next === archive || !archive) return;
          archive = next;
          (map.getSource('coast') as { setUrl(u: string): void } | undefined)?.setUrl(next.url);
        }),
      );
      stops.push(onKeyAction('zoom-in', () => map.zoomIn({ duration: 250 })));
      stops.push(onKeyAction('zoom-out', () => map.zoomOut({ duration: 250 })));
    })().catch((e: unknown) => setNote('map', t('note.map', { message: e instanceof Error ? e.message : String(e) })));
    return () => {
      disposed = true;
      for (const s of stops) s();
    };
  }, []);
  return (
    <>
      <div className="stage" ref={ref} />
      {graticule &&
        overlay.labels.map((l, i) => (
          <div key={i} className={`graticule-label ${l.axis}`} style={{ left: l.x, top: l.y }}>
            {l.text}
          </div>
        ))}
      {/* the legend, the scale bar and the credit stacked in one corner: none can run into another */}
      <div className="map-corner">
        <Legend />
        {overlay.scale && (
          <div className="scale-bar">
            <div className="bar" style={{ width: overlay.scale.px }} />
            <span>{overlay.scale.text}</span>
          </div>
        )}
        {overlay.credit && <div className="map-credit">{t('map.credit.osm')}</div>}
      </div>
    </>
  );
}

function usePageGraticule(): boolean {
  const [on, setOn] = useState(page.getState().view.graticule);
  useEffect(() => watch(page, (s) => s.view.graticule, setOn), []);
  return on;
}
