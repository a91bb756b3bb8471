// The game on the map (`fleet` source): the game's boat as a hull turned to its heading (in the
// alarm's style while it rings), its own track with a mark at each order, the fleet in its
// classes' colours with the tracks asked for; hover texts, clicks and the right click's menu.
import type { Map as MapLibreMap, MapLayerMouseEvent } from 'maplibre-gl';
import { addOverlayLayer, setOverlayData, whenMap } from '../map/overlays';
import { FONT } from '../map/style';
import { hull, registerIcons } from '../map/icons';
import { page } from '../state/page';
import { formatShown } from '../state/time';
import { formatSpeed } from '../state/units';
import { sailByNumber } from '../state/setup';
import { t } from '../state/messages';
import { FLEET_COLOURS, drawOrder, fleetClass, hoverText, trackLine } from './fleet';
import { setGame } from './controller';
import { gameSeams } from './seams';
import { mapClicks } from '../state/registries';
import { setReadoutFollows } from '../readout/state';

const ORDER_TAGS = new Set(['twa', 'hdg', 'twa-prg', 'hdg-prg', 'wp']);

type Feature = { type: 'Feature'; geometry: { type: string; coordinates: unknown }; properties: Record<string, unknown> };

export function gameFeatures(s: ReturnType<typeof page.getState>): Feature[] {
  const g = s.game;
  const out: Feature[] = [];
  if (s.mode !== 'vr') return out;
  const b = g.link.boat;
  if (g.fleetShown && s.router.follow && b) {
    for (const f of g.fleet) {
      const colour = FLEET_COLOURS[fleetClass(f)];
      if (g.fleetTracks.includes(f.userId) && f.track.length) out.push({ type: 'Feature', geometry: { type: 'LineString', coordinates: trackLine(f.track, { lat: f.lat, lon: f.lon, at: f.calcTime }) }, properties: { kind: 'fleet-track', colour } });
      const found = g.found?.userId === f.userId;
      out.push({ type: 'Feature', geometry: { type: 'Point', coordinates: [f.lon, f.lat] }, properties: { kind: 'fleet', userId: f.userId, colour, order: drawOrder(f, found), found, heading: f.heading ?? 0 } });
    }
  }
  if (b) {
    if (g.trackShown && g.track) {
      const at = b.calcTime ? Date.parse(b.calcTime) : null;
      out.push({ type: 'Feature', geometry: { type: 'LineString', coordinates: trackLine(g.track.points, { lat: b.lat, lon: b.lon, at }) }, properties: { kind: 'own-track' } });
      for (const p of g.track.points) if (p.tag && ORDER_TAGS.has(p.tag)) out.push({ type: 'Feature', geometry: { type: 'Point', coordinates: [p.lon, p.lat] }, properties: { kind: 'order', tag: p.tag } });
    }
    out.push({ type: 'Feature', geometry: { type: 'Point', coordinates: [b.lon, b.lat] }, properties: { kind: 'game-boat', heading: b.heading ?? 0, alarm: g.alarm === 'ringing' } });
  }
  return out;
}

// The router's start is the game's boat while the router follows the game.
const startsAtBoat = (s: ReturnType<typeof page.getState>) => s.router.follow && s.game.fix !== null;

export function boatTitle(s: ReturnType<typeof page.getState>): string {
  const b = s.game.link.boat;
  if (!b) return '';
  const parts = [t('game.boat.title', { time: b.calcTime ? formatShown(Date.parse(b.calcTime), s.view.units.time) : '' })];
  if (b.speed !== null) parts.push(formatSpeed(b.speed, s.view.units.speed, 2));
  if (b.heading !== null) parts.push(t('game.boat.heading', { heading: Math.round(b.heading) }));
  if (b.twa !== null) parts.push(t('game.boat.twa', { twa: `${b.twa > 0 ? '+' : ''}${Math.round(b.twa)}` }));
  if (b.sail !== null) parts.push(sailByNumber(b.sail).label);
  const atBoat = startsAtBoat(s);
  return parts.join(' · ') + (atBoat ? t('game.boat.startsHere') : '') + t(s.game.trackShown ? 'game.boat.hideTrack' : atBoat ? 'game.boat.showTrackFollow' : 'game.boat.showTrack');
}

async function addLayers(map: MapLibreMap): Promise<void> {
  registerIcons(map as never, window.devicePixelRatio || 1, { 'hull-game': hull('#3aff3a'), 'hull-alarm': hull('#ff3b30') });
  await addOverlayLayer('fleet-tracks', { id: 'fleet-tracks', type: 'line', source: 'fleet', filter: ['==', ['get', 'kind'], 'fleet-track'], paint: { 'line-color': ['get', 'colour'], 'line-width': 1.2, 'line-opacity': 0.8 } });
  await addOverlayLayer('own-track', { id: 'own-track', type: 'line', source: 'fleet', filter: ['==', ['get', 'kind'], 'own-track'], paint: { 'line-color': '#3aff3a', 'line-width': 1.6 } });
  await addOverlayLayer('own-orders', { id: 'own-orders', type: 'circle', source: 'fleet', filter: ['==', ['get', 'kind'], 'order'], paint: { 'circle-radius': 3, 'circle-color': '#3aff3a', 'circle-stroke-color': '#000', 'circle-stroke-width': 1 } });
  await addOverlayLayer('fleet-boats', {
    id: 'fleet-boats',
    type: 'circle',
    source: 'fleet',
    filter: ['==', ['get', 'kind'], 'fleet'],
    layout: { 'circle-sort-key': ['get', 'order'] },
    paint: { 'circle-radius': ['case', ['get', 'found'], 8, 4], 'circle-color': ['get', 'colour'], 'circle-stroke-color': ['case', ['get', 'found'], '#ffffff', '#000000'], 'circle-stroke-width': ['case', ['get', 'found'], 3, 1] },
  });
  await addOverlayLayer('game-boat', {
    id: 'game-boat',
    type: 'symbol',
    source: 'fleet',
    filter: ['==', ['get', 'kind'], 'game-boat'],
    layout: { 'icon-image': ['case', ['get', 'alarm'], 'hull-alarm', 'hull-game'], 'icon-rotate': ['get', 'heading'], 'icon-rotation-alignment': 'map', 'icon-allow-overlap': true, 'icon-ignore-placement': true, 'text-font': [FONT] },
  });
}

export function startGameDrawing(): () => void {
  let last: Feature[] | null = null;
  let ready = false;
  const draw = () => {
    const f = gameFeatures(page.getState());
    if (!ready || (last && last.length === 0 && f.length === 0)) return;
    last = f;
    void setOverlayData('fleet', { type: 'FeatureCollection', features: f });
  };
  let prev: unknown[] = [];
  const stops: (() => void)[] = [];
  const off = page.subscribe(() => {
    const s = page.getState();
    const k = [s.mode, s.game.link.boat, s.game.fleet, s.game.fleetTracks, s.game.found, s.game.track, s.game.trackShown, s.game.fleetShown, s.game.alarm, s.router.follow];
    if (k.every((x, i) => x === prev[i])) return;
    prev = k;
    draw();
  });
  void whenMap().then(async (map) => {
    await addLayers(map);
    ready = true;
    draw();
    const tip = (e: MapLayerMouseEvent, text: string) => {
      map.getCanvas().title = text;
      map.getCanvas().style.cursor = text ? 'pointer' : '';
      void e;
    };
    map.on('mousemove', 'fleet-boats', (e) => {
      const b = page.getState().game.fleet.find((x) => x.userId === e.features?.[0]?.properties?.userId);
      tip(e, b ? hoverText(b) : '');
    });
    map.on('mouseleave', 'fleet-boats', (e) => tip(e, ''));
    map.on('mousemove', 'game-boat', (e) => tip(e, boatTitle(page.getState())));
    map.on('mouseleave', 'game-boat', (e) => tip(e, ''));
    // A click on the game's boat shows or hides its track; on a fleet boat, its track.
    stops.push(
      mapClicks.add(60, (click) => {
        const hit = map.queryRenderedFeatures([click.point.x, click.point.y], { layers: ['game-boat', 'fleet-boats'] })[0];
        if (!hit) return false;
        const s = page.getState();
        if (hit.layer.id === 'game-boat') {
          setGame((g) => ({ trackShown: !g.trackShown }));
          if (startsAtBoat(s)) setReadoutFollows(true);
          return true;
        }
        const b = s.game.fleet.find((x) => x.userId === hit.properties?.userId);
        if (!b || !b.track.length) return false;
        setGame((g) => ({ fleetTracks: g.fleetTracks.includes(b.userId) ? g.fleetTracks.filter((x) => x !== b.userId) : [...g.fleetTracks, b.userId] }));
        return true;
      }),
    );
    map.on('contextmenu', 'fleet-boats', (e) => {
      const b = page.getState().game.fleet.find((x) => x.userId === e.features?.[0]?.properties?.userId);
      if (!b) return;
      e.preventDefault();
      fleetMenu(map, e.point, b);
    });
  });
  return () => {
    off();
    for (const x of stops) x();
  };
}

// The fleet boat's menu: its name and position, and "route from here".
function fleetMenu(map: MapLibreMap, at: { x: number; y: number }, b: Parameters<typeof gameSeams.routeFromHere>[0]): void {
  document.querySelector('.fleet-menu')?.remove();
  const menu = document.createElement('div');
  menu.className = 'menu fleet-menu';
  menu.setAttribute('role', 'menu');
  menu.style.cssText = `position:absolute;left:${at.x}px;top:${at.y}px;z-index:30`;
  const head = document.createElement('div');
  head.className = 'muted';
  head.textContent = `${b.name ?? t('fleet.unnamed')} · ${b.lat.toFixed(3)}, ${b.lon.toFixed(3)}`;
  const item = document.createElement('button');
  item.type = 'button';
  item.setAttribute('role', 'menuitem');
  item.textContent = t('fleet.routeFromHere');
  item.onclick = () => {
    menu.remove();
    gameSeams.routeFromHere(b);
  };
  menu.append(head, item);
  map.getContainer().append(menu);
  const close = (e: MouseEvent) => {
    if (!menu.contains(e.target as Node)) {
      menu.remove();
      window.removeEventListener('mousedown', close, true);
    }
  };
  window.addEventListener('mousedown', close, true);
}
