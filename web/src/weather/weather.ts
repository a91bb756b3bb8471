// The weather on the map: the five frame caches, the layers that draw them, the isobar labels and
// the highs and lows, kept in step with the page's state. Installed once the map has loaded.
import type { GeoJSONSource, Map as MapLibreMap } from 'maplibre-gl';
import type { Frame, LoadedRun, RunGrid } from '../api/types';
import { getGridImage, getGridValues, getPressureCentres } from '../api/status';
import { page, setNote, type PageState } from '../state/page';
import { coverageOf, shownRun } from '../state/runs';
import { palette } from '../map/palette';
import { FONT, cut } from '../map/style';
import { addSlotLayer } from '../map/slots';
import type { LandMask } from '../map/mask';
import { FieldFrameCache, glTextures, type CacheIO, type Variable } from './cache';
import { FieldLayer, IsobarLayer, type WeatherContext } from './field-layers';
import { ParticleLayer } from './particle-layer';
import { GlyphLayer } from './glyph-layer';
import { CentreStore } from './centres';
import { rasterLand, traceIsobars } from './isobars';
import { coverageOutline, layerPlan, pressureText, type LayerPlan } from './rules';
import type { RunRef } from './frames';
import type { Box } from './particles';

const realIO: CacheIO = {
  image: (q, signal) => getGridImage(q, signal),
  values: (q, signal) => getGridValues(q, signal),
  setTimer: (fn, ms) => setTimeout(fn, ms),
  clearTimer: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

const runRef = (r: LoadedRun | null): RunRef | null => (r ? { model: r.model, cycle: Date.parse(r.cycle), leads: r.leads } : null);

function gridEdge(g: RunGrid | undefined): Box | null {
  if (!g || g.global || g.lat0 === null || g.lon0 === null || g.dlat === null || g.dlon === null) return null;
  const lat1 = g.lat0 + g.dlat * (g.ny - 1);
  return { west: g.lon0, east: g.lon0 + g.dlon * (g.nx - 1), south: Math.min(g.lat0, lat1), north: Math.max(g.lat0, lat1) };
}

export interface WeatherOptions {
  map: MapLibreMap;
  mask: LandMask;
  cssWidth: number;
  landRaster: () => Uint8Array | null; // the isobar labels' raster, made on first need
  time(s: PageState): number; // the shown time (the page clock's)
  repaint(): void;
}

export interface Weather {
  caches: { wind: FieldFrameCache; pressure: FieldFrameCache; colour: FieldFrameCache; rain: FieldFrameCache; comparedPressure: FieldFrameCache };
  layers: { particles: ParticleLayer; wind: FieldLayer; field: FieldLayer; rain: FieldLayer; isobars: IsobarLayer; isobarsCompared: IsobarLayer; glyphs: GlyphLayer };
  centres: CentreStore;
  plan(): LayerPlan;
  labelStats: { lines: number; ms: number };
  setFrames(frames: readonly Frame[] | null): void; // the game's wind frames (or none)
  refresh(): void;
  dispose(): void;
}

// A refresh run once for any number of asks before it: at once, or while the time plays at most
// once every `gap` ms (labels and centres traced at every step would hold the frames back).
class Throttle {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private at = 0;

  constructor(
    private readonly run: () => void,
    private readonly gap: number,
  ) {}

  schedule(playing: boolean): void {
    if (this.timer !== null) return;
    const wait = playing ? Math.max(0, this.gap - (performance.now() - this.at)) : 0;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.at = performance.now();
      this.run();
    }, wait);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
  }
}

// The layers of what the weather marks on the map: the model's outline, the highs and lows and the
// isobar labels, each hidden until its field shows.
function addMarkLayers(map: MapLibreMap): void {
  const c = palette.colours;
  map.addSource('model-coverage', cut({ type: 'FeatureCollection', features: [] }));
  addSlotLayer(map, 'model-coverage', { id: 'model-coverage', type: 'line', source: 'model-coverage', layout: { 'line-join': 'round' }, paint: { 'line-color': '#ffffff', 'line-opacity': 0.6, 'line-width': 1 } });
  map.addSource('pressure-centres', { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
  addSlotLayer(map, 'pressure-centres', {
    id: 'pressure-centres',
    type: 'symbol',
    source: 'pressure-centres',
    layout: {
      visibility: 'none',
      'text-field': ['format', ['get', 'kind'], { 'font-scale': 1.45 }, '\n', {}, ['get', 'label'], { 'font-scale': 0.72 }],
      'text-font': [FONT],
      'text-size': 15,
      'text-line-height': 1,
      'text-padding': 8,
      'symbol-sort-key': ['-', 0, ['get', 'persistence']],
    },
    paint: { 'text-color': ['match', ['get', 'kind'], 'H', '#6cb8ff', '#ff6b5e'], 'text-halo-color': c.contourHalo, 'text-halo-width': 1.8, 'text-opacity': ['get', 'opacity'] },
  });
  map.addSource('isobar-labels', { type: 'geojson', data: { type: 'FeatureCollection', features: [] } });
  addSlotLayer(map, 'isobar-labels', {
    id: 'isobar-labels',
    type: 'symbol',
    source: 'isobar-labels',
    layout: {
      visibility: 'none',
      'symbol-placement': 'line',
      'symbol-spacing': 360,
      'symbol-sort-key': ['case', ['get', 'bold'], 0, 1],
      'text-field': ['get', 'label'],
      'text-font': [FONT],
      'text-size': 11,
      'text-max-angle': 30,
      'text-padding': 6,
      'text-keep-upright': true,
    },
    paint: { 'text-color': c.contour, 'text-halo-color': c.contourHalo, 'text-halo-width': 1.8, 'text-halo-blur': 0.3 },
  });
}

export function installWeather(o: WeatherOptions): Weather {
  const { map, mask } = o;
  const ctx: WeatherContext = {
    mask,
    dpr: () => window.devicePixelRatio || 1,
    repaint: o.repaint,
    lightTheme: () => palette.name === 'light',
  };
  // The label and centre refreshes (the caches may call for them while the layers are added).
  const labels = new Throttle(() => traceLabels(), 250);
  const centreRefresh = new Throttle(() => showCentres(), 150);
  let ready = false;
  let centresShown = false;
  const cache = (name: string, v: Variable, format: 'png' | 'values', enabled: boolean) => new FieldFrameCache(name, v, format, enabled, realIO, glTextures);
  const caches = {
    wind: cache('wind', 'wind', 'png', true),
    pressure: cache('pressure', 'pressure', 'values', false),
    colour: cache('colour', 'clouds', 'png', false),
    rain: cache('rain', 'rain', 'png', false),
    comparedPressure: cache('comparedPressure', 'pressure', 'values', false),
  };
  for (const c of Object.values(caches)) {
    c.onChanged = () => {
      setNote('grid', null);
      o.repaint();
      if (c === caches.pressure || c === caches.comparedPressure) scheduleLabels();
    };
    c.onError = (e) => setNote('grid', e.message);
  }
  const regional: Box = { west: 0, east: 0, south: 0, north: 0 }; // asked every frame: one object
  const gridBox = (): Box | null => {
    const f = caches.wind.frame();
    if (!f || f.h0.globalGrid) return null;
    const h = f.h0;
    regional.west = h.lo1;
    regional.east = h.lo1 + h.dx * (h.nx - 1);
    regional.south = h.la1 - h.dy * (h.ny - 1);
    regional.north = h.la1;
    return regional;
  };
  const layers = {
    particles: new ParticleLayer(ctx, caches.wind, { velocity: () => page.getState().view.pv, density: () => page.getState().view.pd, gridBox }, o.cssWidth),
    wind: new FieldLayer('wind-overlay', ctx, caches.wind, 'wind'),
    field: new FieldLayer('field-overlay', ctx, caches.colour, 'clouds'),
    rain: new FieldLayer('rain-overlay', ctx, caches.rain, 'rain'),
    isobars: new IsobarLayer('isobars', ctx, caches.pressure, false),
    isobarsCompared: new IsobarLayer('isobars-compared', ctx, caches.comparedPressure, true),
    glyphs: new GlyphLayer(ctx, caches.wind),
  };
  const centres = new CentreStore((cycle, lead, model, signal) => getPressureCentres(cycle, lead, model, signal));
  centres.onChanged = () => scheduleCentres();

  // The layers, each in its slot of the map.
  for (const l of [layers.particles, layers.wind, layers.field, layers.rain, layers.isobars, layers.isobarsCompared]) addSlotLayer(map, 'weather-fields', l);
  addSlotLayer(map, 'wind-glyphs', layers.glyphs);
  addMarkLayers(map);

  let plan = layerPlan({ overlay: 'wind', overlayOn: true, isobars: false, particles: true, run: null, compared: null, cmp: null });
  const labelStats = { lines: 0, ms: 0 };
  const seaOnlyLand = () => {
    if (!page.getState().view.clip) return null;
    const raster = o.landRaster();
    return raster ? (lon: number, lat: number) => rasterLand(raster, lon, lat) : null;
  };

  // Isobar labels: at most every 250 ms while playing.
  function traceLabels(): void {
    const src = map.getSource('isobar-labels') as GeoJSONSource | undefined;
    if (!src) return;
    const g = plan.isobars ? caches.pressure.grid() : null;
    if (!g) {
      src.setData({ type: 'FeatureCollection', features: [] });
      labelStats.lines = 0;
      return;
    }
    const t0 = performance.now();
    const b = map.getBounds();
    const lines = traceIsobars(g.g0, g.g1, g.mix, { west: b.getWest(), east: b.getEast(), south: b.getSouth(), north: b.getNorth() }, seaOnlyLand());
    labelStats.ms = performance.now() - t0;
    labelStats.lines = lines.length;
    const unit = page.getState().view.units.pressure;
    src.setData({
      type: 'FeatureCollection',
      features: lines.map((l) => ({ type: 'Feature', properties: { label: pressureText(l.level, unit), bold: l.bold }, geometry: { type: 'LineString', coordinates: l.points } })),
    });
  }
  function scheduleLabels(): void {
    if (ready) labels.schedule(page.getState().playing);
  }

  // Highs and lows: at most every 150 ms while playing.
  function showCentres(): void {
    const s = page.getState();
    const run = shownRun(s.runs);
    const list = centres.at(o.time(s), gridEdge(run?.grid), seaOnlyLand());
    const unit = s.view.units.pressure;
    centresShown = list.length > 0;
    (map.getSource('pressure-centres') as GeoJSONSource | undefined)?.setData({
      type: 'FeatureCollection',
      features: list.map((x) => ({ type: 'Feature', properties: { kind: x.kind, label: pressureText(x.hpa, unit), persistence: x.persistence, opacity: x.opacity }, geometry: { type: 'Point', coordinates: [x.lon, x.lat] } })),
    });
  }
  function scheduleCentres(): void {
    if (ready) centreRefresh.schedule(page.getState().playing);
  }

  let shownIsobars: boolean | null = null;
  let shownOutlines = '';
  function apply(s: PageState): void {
    const run = shownRun(s.runs);
    const compared = s.view.cmp ? shownRun(s.cmpRuns) : null;
    plan = layerPlan({ overlay: s.view.overlay, overlayOn: s.view.overlayOn, isobars: s.view.isobars, particles: s.view.particles, run, compared, cmp: s.view.cmp });
    const ref = runRef(run);
    const time = o.time(s);
    const ahead = s.playing ? 4 : 1;
    for (const k of Object.values(caches)) k.setTime(time);
    caches.wind.setRun(ref);
    caches.pressure.setRun(ref);
    caches.colour.setRun(ref);
    caches.rain.setRun(ref);
    caches.comparedPressure.setRun(runRef(compared));
    if (plan.colourVariable) caches.colour.setVariable(plan.colourVariable, plan.colourVariable === 'wind-diff' && compared ? { model: compared.model, cycle: Date.parse(compared.cycle) } : null);
    caches.colour.setEnabled(plan.colourVariable !== null && (plan.colourVariable !== 'wind-diff' || compared !== null));
    caches.rain.setEnabled(plan.rainCache);
    caches.pressure.setEnabled(plan.pressureCache);
    caches.comparedPressure.setEnabled(plan.comparedPressure);
    for (const k of Object.values(caches)) {
      k.setLookAhead(ahead);
      k.setTime(time);
    }
    layers.wind.visible = plan.wind;
    layers.field.visible = plan.field !== null;
    if (plan.field) {
      layers.field.kind = plan.field;
      layers.field.setSource(plan.field === 'pressure' ? caches.pressure : caches.colour);
    }
    layers.rain.visible = plan.rain;
    layers.isobars.visible = plan.isobars;
    layers.isobarsCompared.visible = plan.isobarsCompared;
    layers.particles.visible = plan.particles;
    layers.glyphs.mode = s.view.glyphs;
    layers.glyphs.plain = plan.plainGlyphs;
    mask.enabled = s.view.clip;
    if (plan.isobars !== shownIsobars) {
      shownIsobars = plan.isobars;
      for (const id of ['isobar-labels', 'pressure-centres']) if (map.getLayer(id)) map.setLayoutProperty(id, 'visibility', plan.isobars ? 'visible' : 'none');
    }
    centres.enabled = plan.isobars;
    centres.setRun(ref && run?.hasMsl ? ref : null);
    // The outlines change with the model list and the two models only (not at each step of the time).
    const outlines = [coverageOf(s.runs, s.view.model), s.view.cmp ? coverageOf(s.runs, s.view.cmp) : null].filter((x) => x !== null);
    const outlineKey = JSON.stringify(outlines);
    if (outlineKey !== shownOutlines) {
      shownOutlines = outlineKey;
      (map.getSource('model-coverage') as GeoJSONSource | undefined)?.setData({
        type: 'FeatureCollection',
        features: outlines.map((cv) => ({ type: 'Feature', properties: {}, geometry: { type: 'LineString', coordinates: coverageOutline(cv) } })),
      });
    }
    if (plan.isobars || labelStats.lines) scheduleLabels();
    if (plan.isobars || centresShown) scheduleCentres();
    o.repaint();
  }

  ready = true;
  apply(page.getState());
  let last = page.getState();
  const unsubscribe = page.subscribe(() => {
    const s = page.getState();
    if (s.view === last.view && s.runs === last.runs && s.cmpRuns === last.cmpRuns && s.clock === last.clock && s.playing === last.playing && s.theme === last.theme && s.systemDark === last.systemDark) return;
    last = s;
    apply(s);
  });
  const onMoveEnd = () => scheduleLabels();
  map.on('moveend', onMoveEnd);

  return {
    caches,
    layers,
    centres,
    plan: () => plan,
    labelStats,
    setFrames(frames) {
      for (const k of Object.values(caches)) k.setFrames(frames);
    },
    refresh: () => apply(page.getState()),
    dispose() {
      unsubscribe();
      map.off('moveend', onMoveEnd);
      labels.cancel();
      centreRefresh.cancel();
      for (const k of Object.values(caches)) k.dispose();
    },
  };
}
