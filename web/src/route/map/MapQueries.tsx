// The open route's questions asked from the map, one handler each: the boat at the shown time and
// its popover (boat.tsx), the pointer on the route's line (line-hover.ts) and a press that drags it
// (line-press.ts), the alternative over the isochrones (alternative.ts), the best ways (best.ts),
// the projections (projections.tsx) and the context menu (context-menu.tsx). This file adds their
// layers, puts their popovers and menu in a small React root over the map, hands them the map's
// events and the page's changes, and says in one place who takes a map click or an Escape first.
// Their features go to the "projections" and "pins" sources.
import './queries.css';
import { createRoot } from 'react-dom/client';
import type { Map as MapLibreMap, MapMouseEvent } from 'maplibre-gl';
import { addOverlayLayer, setOverlayData, whenMap } from '../../map/overlays';
import { escapeChain, ESCAPE, mapClicks, type MapClick } from '../../state/registries';
import { onKeyAction } from '../../state/registries';
import { FONT } from '../../map/style';
import { HULL } from '../../map/icons';
import { page, usePage } from '../../state/page';
import { useSelector as useStore } from '../../state/store';
import { answers } from '../search/controller';
import { reading } from '../search/held';
import { Alternative } from './alternative';
import { BestWays } from './best';
import { Boat, Popover } from './boat';
import { ContextMenu, Menu } from './context-menu';
import { LineHover } from './line-hover';
import { LinePress } from './line-press';
import { RouteOnMap } from './route-on-map';
import { Projection, Projections } from './projections';

// The route's one step in the map's click chain: below the game's boats, before the gates (which
// take the same step, started after the router) and the buoy.
const ROUTE_CLICK = 50;

interface Handlers {
  route: RouteOnMap;
  boat: Boat;
  line: LineHover;
  press: LinePress;
  alternatives: Alternative;
  best: BestWays;
  projections: Projections;
  menu: ContextMenu;
}

function Reading() {
  const on = useStore(reading, (s) => s.on > 0);
  usePage((s) => s.routing.open);
  return on ? <div className="route-reading">reading the route&apos;s isochrones again…</div> : null;
}

function QueryLayer({ h }: { h: Handlers }) {
  return (
    <>
      <Popover boat={h.boat} />
      <Projection projections={h.projections} />
      <Menu menus={h.menu} />
      <Reading />
    </>
  );
}

async function addLayers(m: MapLibreMap): Promise<void> {
  await addOverlayLayer('query-lines', { id: 'route-queries', type: 'line', source: 'projections', filter: ['==', ['geometry-type'], 'LineString'], layout: { 'line-cap': 'round' }, paint: { 'line-color': ['get', 'colour'], 'line-width': 2, 'line-dasharray': [2, 2] } });
  await addOverlayLayer('query-dots', { id: 'route-query-dots', type: 'circle', source: 'projections', filter: ['==', ['geometry-type'], 'Point'], paint: { 'circle-radius': 4, 'circle-color': ['get', 'colour'], 'circle-stroke-color': '#000', 'circle-stroke-width': 1 } });
  await addOverlayLayer('query-labels', { id: 'route-query-labels', type: 'symbol', source: 'projections', filter: ['has', 'label'], layout: { 'text-field': ['get', 'label'], 'text-font': [FONT], 'text-size': 12, 'text-offset': ['case', ['get', 'below'], ['literal', [0, 1.2]], ['literal', [0, -1.2]]], 'text-allow-overlap': true }, paint: { 'text-color': ['get', 'colour'], 'text-halo-color': '#000', 'text-halo-width': 1.2 } });
  // a bar across the line where a newer run takes over: solid for a run the route read, faded for one still to come
  await addOverlayLayer('route-weather', { id: 'route-weather', type: 'symbol', source: 'pins', filter: ['==', ['get', 'kind'], 'weather'], layout: { 'text-field': '|', 'text-font': [FONT], 'text-size': 18, 'text-rotate': ['get', 'rotation'], 'text-rotation-alignment': 'map', 'text-allow-overlap': true, 'text-ignore-placement': true }, paint: { 'text-color': '#ffffff', 'text-opacity': ['case', ['get', 'known'], 1, 0.65], 'text-halo-color': '#000', 'text-halo-width': 1.2 } });
  await addOverlayLayer('route-pins', { id: 'route-pins', type: 'circle', source: 'pins', filter: ['match', ['get', 'kind'], ['from', 'dest', 'via'], true, false], paint: { 'circle-radius': ['match', ['get', 'kind'], 'via', 8, 6], 'circle-color': ['match', ['get', 'kind'], 'from', '#2ecc71', 'dest', ['case', ['get', 'stop'], '#e8452c', '#ffffff'], '#ffd166'], 'circle-stroke-color': '#1b1b1f', 'circle-stroke-width': ['match', ['get', 'kind'], 'dest', 3, 1.5] } });
  await addOverlayLayer('route-boats', { id: 'route-pin-labels', type: 'symbol', source: 'pins', filter: ['==', ['get', 'kind'], 'via'], layout: { 'text-field': ['get', 'label'], 'text-font': [FONT], 'text-size': 11, 'text-allow-overlap': true, 'text-ignore-placement': true }, paint: { 'text-color': '#1b1b1f' } });
  // the other drawn routes' boats: small hulls in their routes' colours, turned to their headings
  await addOverlayLayer('route-boats', { id: 'route-other-boats', type: 'symbol', source: 'pins', filter: ['==', ['get', 'kind'], 'other'], layout: { 'icon-image': ['concat', HULL, ['get', 'colour']], 'icon-size': 0.6, 'icon-rotate': ['get', 'heading'], 'icon-rotation-alignment': 'map', 'icon-allow-overlap': true, 'icon-ignore-placement': true } });
  await addOverlayLayer('route-boats', { id: 'route-boat', type: 'circle', source: 'pins', filter: ['==', ['get', 'kind'], 'boat'], paint: { 'circle-radius': 6, 'circle-color': '#ffffff', 'circle-stroke-color': '#0b3d91', 'circle-stroke-width': 2 } });
  void m;
}

function handlers(): Handlers {
  const route = new RouteOnMap();
  const boat = new Boat(route);
  // what the map shows of the queries, in the "projections" source
  const draw = () => void setOverlayData('projections', { type: 'FeatureCollection', features: [...alternatives.features(), ...best.features(), ...projections.features()] });
  const alternatives = new Alternative(route, draw);
  const best = new BestWays(route, draw);
  const projections = new Projections(route, draw);
  return { route, boat, line: new LineHover(route, boat, alternatives), press: new LinePress(route, boat), alternatives, best, projections, menu: new ContextMenu(route, best, alternatives) };
}

// Who takes a click on the map, first to last: an open menu closes and takes it; then the boat at
// the shown time, another drawn route's boat, the route's line. An armed aim (CLICK.aim) and the
// game's boats come before all of them.
function clickOrder(h: Handlers): ((c: MapClick) => boolean)[] {
  return [() => h.menu.closeIfOpen(), (c) => h.boat.click(c), (c) => h.boat.clickOther(c), (c) => h.line.click(c)];
}

// Who takes Escape: a waypoint being dragged off the line before anything else but the alarm; the
// menu just before the readout's step lets the boat go.
function escapeOrder(h: Handlers): [number, () => boolean][] {
  return [
    [ESCAPE.drag, () => h.press.escape()],
    [ESCAPE.readout + 1, () => h.menu.closeIfOpen()],
  ];
}

// The pointer over the map, to each handler in turn; none while a button is down.
function pointerMoved(h: Handlers, e: MapMouseEvent): void {
  if ((e.originalEvent as MouseEvent).buttons) return;
  h.boat.hover(e);
  const onLine = h.line.hover(e);
  h.alternatives.hover(e, onLine);
  h.projections.hover(e);
}

function pointerLeft(h: Handlers): void {
  h.boat.timer.leave();
  h.line.leave();
  h.alternatives.leave();
  h.projections.clear();
}

function listen(h: Handlers, m: MapLibreMap): void {
  m.on('mousemove', (e) => pointerMoved(h, e));
  m.on('mouseout', () => pointerLeft(h));
  m.on('mousedown', () => {
    h.alternatives.clear();
    h.menu.close();
  });
  m.on('contextmenu', (e) => h.menu.open(e));
  const canvas = m.getCanvasContainer();
  canvas.addEventListener('pointerdown', (e) => h.press.press(e));
  canvas.addEventListener('click', (e) => h.press.answered(e), true);
  m.on('mousedown', (e) => h.press.holdMap(e));
  m.on('touchstart', (e) => h.press.holdMap(e));
  m.on('move', () => h.route.forget());
  m.on('movestart', () => h.projections.clear());
}

// The page's changes each handler follows.
function follow(h: Handlers): void {
  let prev = page.getState();
  page.subscribe(() => {
    const s = page.getState();
    if (s.routing.open !== prev.routing.open || s.routing.drawn !== prev.routing.drawn) {
      h.alternatives.clear();
      h.route.forget();
    }
    h.boat.pageChanged(s, prev);
    if (s.router.best !== prev.router.best || s.routing.open !== prev.routing.open) void h.best.load();
    if (s.router.alt !== prev.router.alt && !s.router.alt) h.alternatives.clear();
    if (s.router.projections !== prev.router.projections && !s.router.projections) h.projections.clear();
    prev = s;
  });
}

export function startMapQueries(): void {
  const h = handlers();
  // for the browser flows: what the queries hold now, and the answers read
  const zel = (window as unknown as { zel?: Record<string, unknown> }).zel;
  if (zel) {
    zel.queries = () => ({ alternative: h.alternatives.answer, best: h.best.ways, projected: h.projections.answer, view: { popover: h.boat.view.getState().popover, projection: h.projections.view.getState().projection, menu: h.menu.view.getState().menu } });
    zel.routeAnswer = (id: string) => answers.get(id);
  }
  onKeyAction('projections', () => page.update((s) => ({ router: { ...s.router, projections: !s.router.projections } })));
  for (const [priority, take] of escapeOrder(h)) escapeChain.add(priority, take);
  const clicks = clickOrder(h);
  mapClicks.add(ROUTE_CLICK, (c) => clicks.some((take) => take(c)));
  void whenMap().then(async (m) => {
    h.route.map = m;
    await addLayers(m);
    const el = document.createElement('div');
    el.className = 'route-map-ui';
    m.getContainer().appendChild(el);
    createRoot(el).render(<QueryLayer h={h} />);
    listen(h, m);
    follow(h);
    h.boat.draw();
    void h.best.load();
  });
}
