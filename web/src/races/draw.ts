// The picked race on the map: its layers on the `race` source, its data recomputed when the race,
// its passed gates or the time zone change, and a click on a gate line toggling its group.
import { addOverlayLayer, loadedMap, setOverlayData } from '../map/overlays';
import { FONT } from '../map/style';
import { palette } from '../map/palette';
import { page } from '../state/page';
import { formatShown } from '../state/time';
import { mapClicks } from '../state/registries';
import { findRace, racesOf, type Race } from './race';
import { gateAt, gateLines, raceMapData } from './mapdata';

const passedOf = (via: readonly { gate?: number; passed?: boolean }[]) => new Set(via.filter((v) => v.gate !== undefined && v.passed).map((v) => v.gate as number));

export const pickedRace = (s = page.getState()): Race | null => (s.mode === 'vr' ? findRace(racesOf(s.races), s.setup.race) : null);

let layers: Promise<void> | null = null;
function addLayers(): Promise<void> {
  layers ??= (async () => {
    const c = palette.colours;
    await addOverlayLayer('race', { id: 'race-zones', type: 'fill', source: 'race', filter: ['==', ['get', 'kind'], 'zone'], paint: { 'fill-color': '#ff3b30', 'fill-opacity': 0.18 } });
    await addOverlayLayer('race', { id: 'race-zone-lines', type: 'line', source: 'race', filter: ['==', ['get', 'kind'], 'zone'], paint: { 'line-color': '#ff3b30', 'line-width': 1.2 } });
    await addOverlayLayer('race', { id: 'race-course', type: 'line', source: 'race', filter: ['==', ['get', 'kind'], 'course'], paint: { 'line-color': c.label, 'line-width': 1.2, 'line-dasharray': [3, 3], 'line-opacity': 0.7 } });
    await addOverlayLayer('race', { id: 'race-finish', type: 'line', source: 'race', filter: ['==', ['get', 'kind'], 'finish-circle'], paint: { 'line-color': '#f5c518', 'line-width': 1.5 } });
    await addOverlayLayer('race', {
      id: 'race-gates',
      type: 'line',
      source: 'race',
      filter: ['in', ['get', 'kind'], ['literal', ['gate', 'gate-hidden', 'gate-off']]],
      paint: {
        'line-color': ['match', ['get', 'kind'], 'gate', '#f5c518', 'gate-hidden', '#c9a227', '#888888'],
        'line-width': ['match', ['get', 'kind'], 'gate', 3, 2],
        'line-opacity': ['case', ['get', 'passed'], 0.35, 1],
        'line-dasharray': ['match', ['get', 'kind'], 'gate-off', ['literal', [2, 2]], ['literal', [1, 0]]],
      },
    });
    await addOverlayLayer('race', {
      id: 'race-labels',
      type: 'symbol',
      source: 'race',
      filter: ['==', ['get', 'kind'], 'label'],
      layout: { 'text-field': ['get', 'label'], 'text-font': [FONT], 'text-size': 12, 'text-offset': [0, 1], 'text-anchor': 'top', 'text-allow-overlap': false },
      paint: { 'text-color': c.label, 'text-halo-color': c.halo, 'text-halo-width': 1.2, 'text-opacity': ['match', ['get', 'role'], 'gate-dim', 0.5, 'gate-passed', 0.6, 1] },
    });
  })();
  return layers;
}

const EMPTY = { type: 'FeatureCollection', features: [] };

export function startRaceDrawing(onGate: (group: number) => void): () => void {
  const key = (s: ReturnType<typeof page.getState>) => {
    const r = pickedRace(s);
    return r ? [r, s.setup.via, s.view.units.time, s.language] : null;
  };
  const redraw = () => {
    const s = page.getState();
    const race = pickedRace(s);
    if (!race) return void setOverlayData('race', EMPTY);
    void addLayers();
    const zone = s.view.units.time;
    void setOverlayData('race', raceMapData(race, passedOf(s.setup.via), { when: (ms) => formatShown(ms, zone) }));
  };
  let last: unknown[] | null = null;
  const off = page.subscribe(() => {
    const k = key(page.getState());
    if (k === last || (k && last && k.every((x, i) => x === last![i]))) return;
    last = k;
    redraw();
  });
  redraw();
  // A click on a gate line (within 4 px, 10 on a coarse pointer) toggles its group.
  const offClick = mapClicks.add(50, (click) => {
    const map = loadedMap();
    const race = pickedRace();
    if (!map || !race) return false;
    const coarse = typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches;
    const lines = gateLines(race.gates, passedOf(page.getState().setup.via)).map((line) => ({ line, px: line.coordinates.map(([lon, lat]) => map.project([lon, lat])) }));
    const hit = gateAt(lines, click.point, coarse);
    if (!hit) return false;
    onGate(hit.group);
    return true;
  });
  return () => {
    off();
    offClick();
  };
}
