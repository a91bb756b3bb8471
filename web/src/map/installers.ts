// The map's own parts, each installed on the stage and undone by what it returns: the frame pacer,
// the 1:10m detail and the archive's zoom ranges, the view kept in step with the fragment, the
// buoy, the theme, the hideable groups, the coast archive switch, and the overlay API opened once
// the style is in. Installed in one tick after the map is made, so each `load` listener runs in
// the order of the installers.
import { page, setNote, setView, type PageState } from '../state/page';
import { watch } from '../state/store';
import { t } from '../state/messages';
import { BASE_DATA } from './base-data';
import { PALETTES, palette, recolour, recolourMap, sky } from './palette';
import { ARCHIVE_LAYERS, ARCHIVE_ZOOM, DETAIL_ZOOM, FIFTY_LAYERS, archiveRange, groupLayers } from './style';
import { attachPacer } from './pacer';
import { registerIcons } from './icons';
import { isLandAt } from './land-test';
import { landMask } from './mask';
import { mapLoaded } from './overlays';
import { flowHooks, nothing, themeOf, type Installer } from './stage';

export const DETAIL_PROTOCOL = '/vendor/zel-detail-protocol.mjs';
export const DETAIL_LINE = 'zel: Natural Earth 1:10m detail loaded, shown from zoom 5';

// The map itself: repainted when the land mask changes, removed with the stage.
export const installMap: Installer = ({ map }) => {
  landMask.onChanged = () => map.triggerRepaint();
  return () => map.remove();
};

export const installPacer: Installer = ({ map }) => {
  const pacer = attachPacer(map as never);
  const fps = (f: string) => pacer.setCap(f === 'max' ? null : Number(f));
  fps(page.getState().view.fps);
  const stop = watch(page, (x) => x.view.fps, fps);
  return () => {
    stop();
    pacer.dispose();
  };
};

export const installIcons: Installer = ({ map }) => {
  map.on('load', () => registerIcons(map, window.devicePixelRatio || 1));
  return nothing;
};

// The 1:10m detail, asked for once the zoom reaches it; the archive's layers from zoom 5 once the
// zoom has reached the archive's.
export const installDetail: Installer = (stage) => {
  const { lib, map } = stage;
  let detail: 'no' | 'asked' | 'active' | 'failed' = 'no';
  let detailSet = false;
  map.on('error', (e) => {
    const message = e.error?.message ?? String(e);
    console.error('map error', message);
    if ((e as { sourceId?: string }).sourceId === 'land10') {
      setNote('detail', t('app.error.detailMap', { message }));
      detail = 'failed';
    }
  });
  flowHooks().detail = () => detail;
  const askDetail = async () => {
    detail = 'asked';
    try {
      await lib.importScriptInWorkers(new URL(DETAIL_PROTOCOL, location.origin).href);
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
    if (stage.archive && !stage.reachedArchive && z >= ARCHIVE_ZOOM) {
      stage.reachedArchive = true;
      const [lo, hi] = archiveRange(true);
      for (const id of ARCHIVE_LAYERS) map.setLayerZoomRange(id, lo, hi);
    }
  };
  map.on('zoomend', onZoom);
  map.on('load', onZoom);
  return nothing;
};

// The view both ways: the map's centre into the fragment, the fragment's centre and projection
// into the map.
export const installView: Installer = ({ map }) => {
  map.on('moveend', () => {
    const c = map.getCenter();
    setView({ center: [c.lng, c.lat, map.getZoom()] });
  });
  const stops = [
    watch(page, (x) => x.view.proj, (p) => map.setProjection({ type: p })),
    watch(page, (x) => x.view.center, (c) => {
      const here = map.getCenter();
      if (Math.abs(here.lng - c[0]) > 1e-6 || Math.abs(here.lat - c[1]) > 1e-6 || Math.abs(map.getZoom() - c[2]) > 1e-6) map.jumpTo({ center: [c[0], c[1]], zoom: c[2] });
    }),
  ];
  return () => stops.forEach((s) => s());
};

// The buoy at the fragment's point; its icon depends on what is drawn under it (the land test
// asks the rendered land), so each idle map checks it again.
export const installBuoy: Installer = ({ map }) => {
  const showBuoy = () => {
    const b = page.getState().view.buoy;
    const land = b ? isLandAt(map as never, b.lon, b.lat) : false;
    (map.getSource('buoy') as { setData(d: unknown): void } | undefined)?.setData({
      type: 'FeatureCollection',
      features: b ? [{ type: 'Feature', geometry: { type: 'Point', coordinates: [b.lon, b.lat] }, properties: { land } }] : [],
    });
  };
  map.on('load', showBuoy);
  map.on('idle', () => {
    const b = page.getState().view.buoy;
    const f = (map.getSource('buoy') as { serialize(): { data?: { features?: { properties?: { land?: boolean } }[] } } } | undefined)?.serialize().data;
    if (b && f?.features?.[0]?.properties?.land !== isLandAt(map as never, b.lon, b.lat)) showBuoy();
  });
  return watch(page, (x) => x.view.buoy, showBuoy);
};

// Theme: every paint colour equal to an old palette colour takes the new one of its role.
export const installTheme: Installer = ({ map }) => {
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
  map.on('load', applyTheme);
  return watch(page, (x) => themeOf(x), () => (map.isStyleLoaded() ? applyTheme() : map.once('load', applyTheme)));
};

// The hideable groups (graticule, cities, countries) and the sea-only land cover.
export const installGroups: Installer = ({ map }) => {
  const groups = groupLayers();
  const showGroups = (v: PageState['view']) => {
    for (const g of ['graticule', 'cities', 'countries'] as const) for (const id of groups[g]) if (map.getLayer(id)) map.setLayoutProperty(id, 'visibility', v[g] ? 'visible' : 'none');
    if (map.getLayer('land-cover')) map.setLayoutProperty('land-cover', 'visibility', v.clip ? 'visible' : 'none');
  };
  return watch(page, (x) => `${x.view.graticule}/${x.view.cities}/${x.view.countries}/${x.view.clip}`, () => showGroups(page.getState().view));
};

// A switch between the archives repoints the `coast` source in place.
export const installCoastSwitch: Installer = (stage) =>
  watch(page, (x) => x.view.coast, (name) => {
    const next = stage.archives.find((a) => a.name === name);
    if (!next || next === stage.archive || !stage.archive) return;
    stage.archive = next;
    (stage.map.getSource('coast') as { setUrl(u: string): void } | undefined)?.setUrl(next.url);
  });

// The overlay API's waiting calls go ahead once the style and the layers installed before are in.
export const installOverlays: Installer = ({ map }) => {
  map.on('load', () => mapLoaded(map));
  return nothing;
};
