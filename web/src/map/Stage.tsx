// The stage: the map under everything. The map library is loaded after the first render (it is a
// megabyte of script), its worker from its fixed address. This is the base map that the map's own
// part builds on (style, detail levels, weather layers); here: the sea, the land, the buoy and the
// view kept in the store both ways.
import { useEffect, useRef } from 'react';
import { feature } from 'topojson-client';
import type { Topology, GeometryCollection } from 'topojson-specification';
import { BASE_DATA } from './base-data';
import { page, resolvedTheme, setNote, setView } from '../state/page';
import { watch } from '../state/store';
import { mapClicks } from '../app/hooks';
import { onKeyAction } from '../app/control';
import { t } from '../state/messages';
import './mask';

export const MAP_WORKER = '/vendor/maplibre/maplibre-gl-worker.mjs';

const PALETTE = {
  dark: { sphere: '#2b2b2b', land: '#404040', coast: '#ffffff', space: '#000005' },
  light: { sphere: '#b4c0ca', land: '#e4e0d6', coast: '#3c3c44', space: '#dfe5ea' },
};

export function Stage() {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let disposed = false;
    const stops: (() => void)[] = [];
    (async () => {
      const maplibregl = await import('maplibre-gl');
      maplibregl.setWorkerUrl(new URL(MAP_WORKER, location.origin).href);
      const topo = (await (await fetch(BASE_DATA.countries110)).json()) as Topology<{ land: GeometryCollection }>;
      if (disposed || !ref.current) return;
      const s = page.getState();
      const colours = PALETTE[s.mapMode === 'app' ? resolvedTheme(s) : s.mapMode];
      const [lon, lat, zoom] = s.view.center;
      const map = new maplibregl.Map({
        container: ref.current,
        center: [lon, lat],
        zoom,
        maxZoom: 10,
        attributionControl: false,
        style: {
          version: 8,
          name: 'marlinde-router earth look',
          glyphs: `${location.origin}/fonts/{fontstack}/{range}.pbf`,
          projection: { type: s.view.proj },
          sources: {
            land110: { type: 'geojson', data: feature(topo, topo.objects.land) },
            buoy: { type: 'geojson', data: { type: 'FeatureCollection', features: [] } },
          },
          layers: [
            { id: 'background', type: 'background', paint: { 'background-color': colours.sphere } },
            { id: 'land-110', type: 'fill', source: 'land110', paint: { 'fill-color': colours.land } },
            { id: 'coast-110', type: 'line', source: 'land110', paint: { 'line-color': colours.coast, 'line-width': 0.6, 'line-opacity': 0.7 } },
            { id: 'buoy', type: 'circle', source: 'buoy', paint: { 'circle-radius': 5, 'circle-color': '#ffcc00', 'circle-stroke-color': '#000', 'circle-stroke-width': 1 } },
          ],
        },
      });
      (window as unknown as { zel: Record<string, unknown> }).zel.map = map;
      stops.push(() => map.remove());
      map.on('error', (e) => setNote('map', t('note.map', { message: e.error?.message ?? String(e) })));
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
        (map.getSource('buoy') as { setData(d: unknown): void } | undefined)?.setData({
          type: 'FeatureCollection',
          features: b ? [{ type: 'Feature', geometry: { type: 'Point', coordinates: [b.lon, b.lat] }, properties: {} }] : [],
        });
      };
      map.on('load', showBuoy);
      stops.push(watch(page, (x) => x.view.buoy, showBuoy));
      stops.push(watch(page, (x) => x.view.proj, (p) => map.setProjection({ type: p })));
      stops.push(
        watch(page, (x) => x.view.center, (c) => {
          const here = map.getCenter();
          if (Math.abs(here.lng - c[0]) > 1e-6 || Math.abs(here.lat - c[1]) > 1e-6 || Math.abs(map.getZoom() - c[2]) > 1e-6) map.jumpTo({ center: [c[0], c[1]], zoom: c[2] });
        }),
      );
      const recolour = () => {
        const x = page.getState();
        const p = PALETTE[x.mapMode === 'app' ? resolvedTheme(x) : x.mapMode];
        map.setPaintProperty('background', 'background-color', p.sphere);
        map.setPaintProperty('land-110', 'fill-color', p.land);
        map.setPaintProperty('coast-110', 'line-color', p.coast);
      };
      stops.push(watch(page, (x) => `${x.mapMode}/${resolvedTheme(x)}`, () => map.isStyleLoaded() && recolour()));
      stops.push(onKeyAction('zoom-in', () => map.zoomIn({ duration: 250 })));
      stops.push(onKeyAction('zoom-out', () => map.zoomOut({ duration: 250 })));
    })().catch((e: unknown) => setNote('map', t('note.map', { message: e instanceof Error ? e.message : String(e) })));
    return () => {
      disposed = true;
      for (const s of stops) s();
    };
  }, []);
  return <div className="stage" ref={ref} />;
}
