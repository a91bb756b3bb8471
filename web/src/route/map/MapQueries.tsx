// The open route's questions asked from the map: the boat at the shown time and its popover, the
// hover and click on the route's line, the alternatives over the isochrones, the best ways, the
// projections, and the context menu. Its features go to the "projections" and "pins" sources; its
// popover and menu are a small React root over the map.
import './queries.css';
import { createRoot } from 'react-dom/client';
import type { Map as MapLibreMap, MapMouseEvent } from 'maplibre-gl';
import { addOverlayLayer, setOverlayData, whenMap } from '../../map/overlays';
import { escapeChain, ESCAPE, mapClicks } from '../../app/hooks';
import { onKeyAction } from '../../app/control';
import { FONT } from '../../map/style';
import { HULL } from '../../map/icons';
import { page, setSetup, setView, usePage } from '../../state/page';
import type { Position } from '../../state/setup';
import { createStore, useSelector as useStore } from '../../state/store';
import { formatShown } from '../../state/time';
import { formatPosition } from '../../state/units';
import { answers, computing, following, setDrawn } from '../search/controller';
import { Alternative } from './alternative';
import { BestWays } from './best';
import { Boat, Popover } from './boat';
import { Projection, Projections } from './projections';
import { coarse, openAnswer, RouteOnMap } from './open-route';
import { reading } from '../search/held';
import { routeFromHere, sailThisRoute } from './from-here';
import { addWaypoint, currentAim, openPlaced } from '../panel/waypoints';
import { LineDrag } from './line-drag';
import { setReadoutFollows } from '../../readout/state';
import { menuEntries, menuHead, menuTarget, type MenuAction, type MenuEntry, type MenuTarget } from './menu';
import { COARSE_CLICK_PX, HOVER_PX, nearestOnLine } from './popover';

interface QueryView {
  menu: { x: number; y: number; position: string; head: string; entries: MenuEntry[]; target: MenuTarget } | null;
}
const view = createStore<QueryView>({ menu: null });

// ---- Screen geometry --------------------------------------------------------------------------

const onMap = new RouteOnMap();
const boat = new Boat(onMap);
// What the map shows of the queries, in the "projections" source.
const drawQueries = () => void setOverlayData('projections', { type: 'FeatureCollection', features: [...alternatives.features(), ...best.features(), ...projections.features()] });
const alternatives = new Alternative(onMap, drawQueries);
const best = new BestWays(onMap, drawQueries);
const projections = new Projections(onMap, drawQueries);

// ---- Pointer ----------------------------------------------------------------------------------

function onMove(e: MapMouseEvent): void {
  const ev = e.originalEvent as MouseEvent;
  const o = openAnswer();
  if (ev.buttons) return;
  // the boat
  boat.hover(e);
  // the route's line
  const onLine = o ? onMap.near(e.point, HOVER_PX) : null;
  if (onLine && o) {
    boat.showLine(e.point, onLine.state, o.answer);
    alternatives.clear();
  } else boat.hideLine();
  alternatives.hover(e, onLine !== null);
  projections.hover(e);
}

function onLeave(): void {
  boat.timer.leave();
  boat.hideLine();
  alternatives.leave();
  projections.clear();
}

function onClick(c: { point: { x: number; y: number } }): boolean {
  if (boat.click(c) || boat.clickOther(c)) return true;
  const hit = onMap.near(c.point, coarse() ? COARSE_CLICK_PX : HOVER_PX);
  if (!hit) return false;
  setView({ time: hit.t });
  setReadoutFollows(true);
  return true;
}

// ---- Dragging the route's line ----------------------------------------------------------------

// A press on the line is the line's own: the map does not pan under it, and the map's click for
// it is answered here (a short press-move is still a click, a longer one drags a new waypoint).
let drag: { gesture: LineDrag; pointer: number; last: { p: { x: number; y: number }; at: Position } | null; frame: number | null; off: () => void } | null = null;
// the pointer whose click the line has answered already
let answeredClick: number | null = null;

// The pointer on the map, kept within it: a release over a panel leaves the waypoint at the edge.
function mapPoint(e: PointerEvent): { p: { x: number; y: number }; at: Position } | null {
  const map = onMap.map;
  if (!map) return null;
  const r = map.getCanvas().getBoundingClientRect();
  const p = { x: Math.min(Math.max(e.clientX - r.left, 0), r.width), y: Math.min(Math.max(e.clientY - r.top, 0), r.height) };
  const ll = map.unproject([p.x, p.y]);
  return Number.isFinite(ll.lat) && Number.isFinite(ll.lng) ? { p, at: { lat: ll.lat, lon: ll.lng } } : null;
}

function endDrag(): void {
  if (!drag) return;
  if (drag.frame !== null) cancelAnimationFrame(drag.frame);
  drag.off();
  drag = null;
}

// The pointer's moves reach the setup once a frame.
function dragFrame(): void {
  if (!drag) return;
  drag.frame = null;
  if (drag.last) drag.gesture.move(drag.last.p, drag.last.at);
  // the popovers would hide the waypoint under the pointer
  if (drag.gesture.dragging) boat.hideForDrag();
}

function onPress(e: PointerEvent): void {
  const map = onMap.map;
  answeredClick = null;
  // a second finger: the map's pinch is meant, not the drag
  if (drag && e.pointerId !== drag.pointer) {
    drag.gesture.cancel();
    endDrag();
    return;
  }
  if (!e.isPrimary || e.button !== 0 || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
  // an armed aim wants the map's own click there, not a drag of the line
  if (currentAim()) return;
  const o = openAnswer();
  const press = o ? mapPoint(e) : null;
  if (!o || !press) return;
  const hit = nearestOnLine(onMap.screenLine(o.answer), press.p);
  if (!hit || hit.d > (e.pointerType === 'touch' || coarse() ? COARSE_CLICK_PX : HOVER_PX)) return;
  endDrag();
  const pointer = e.pointerId;
  answeredClick = pointer;
  const gesture = new LineDrag(
    {
      setup: () => page.getState().setup,
      route: openPlaced,
      change: setSetup,
      click: () => void mapClicks.run({ lat: press.at.lat, lon: press.at.lon, point: press.p }),
    },
    press.p,
    press.at,
  );
  const move = (ev: PointerEvent) => {
    if (!drag || ev.pointerId !== pointer) return;
    drag.last = mapPoint(ev) ?? drag.last;
    if (drag.frame === null) drag.frame = requestAnimationFrame(dragFrame);
  };
  const up = (ev: PointerEvent) => {
    if (!drag || ev.pointerId !== pointer) return;
    const at = mapPoint(ev) ?? drag.last;
    if (at) gesture.release(at.p, at.at);
    else gesture.cancel();
    endDrag();
  };
  const cancel = (ev: PointerEvent) => {
    if (!drag || ev.pointerId !== pointer) return;
    gesture.cancel();
    endDrag();
  };
  // no scrolling or browser gesture takes the finger while the line has it
  const holdTouch = (ev: TouchEvent) => ev.preventDefault();
  const el = map?.getCanvasContainer();
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', up);
  window.addEventListener('pointercancel', cancel);
  el?.addEventListener('touchmove', holdTouch, { passive: false });
  const offEscape = escapeChain.add(ESCAPE.drag, () => {
    if (!gesture.dragging) return false;
    gesture.cancel();
    endDrag();
    return true;
  });
  drag = {
    gesture,
    pointer,
    last: null,
    frame: null,
    off: () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      el?.removeEventListener('touchmove', holdTouch);
      offEscape();
    },
  };
}

// The map's own press and click during a press on the line.
function holdMap(e: { preventDefault(): void }): void {
  if (drag) e.preventDefault();
}

function answered(e: MouseEvent): void {
  if (answeredClick === null) return;
  const id = (e as PointerEvent).pointerId;
  if (id !== undefined && id !== answeredClick) return;
  answeredClick = null;
  e.stopPropagation();
}

// ---- The context menu -------------------------------------------------------------------------

function onMenu(e: MapMouseEvent): void {
  const map = onMap.map;
  const s = page.getState();
  if (!s.mode) return;
  e.preventDefault();
  const o = openAnswer();
  const hitRoute = o ? onMap.near(e.point, HOVER_PX) : null;
  const bestHit = best.hit(e.point);
  const altHit = alternatives.hit(e.point);
  let isoHit: MenuTarget | null = null;
  if (map?.getLayer('isochrones')) {
    const f = map.queryRenderedFeatures(
      [
        [e.point.x - 6, e.point.y - 6],
        [e.point.x + 6, e.point.y + 6],
      ],
      { layers: ['isochrones'] },
    )[0];
    if (typeof f?.properties?.t === 'number') isoHit = { kind: 'isochrone', lat: e.lngLat.lat, lon: e.lngLat.lng, t: f.properties.t };
  }
  const routeHit: MenuTarget | null =
    hitRoute && o ? { kind: 'route', id: o.id, lat: hitRoute.state.lat, lon: hitRoute.state.lon, t: hitRoute.t, sail: hitRoute.state.sail, tack: hitRoute.state.tack, stamina: hitRoute.state.stamina, drawn: s.routing.drawn.includes(o.id) } : null;
  const target = menuTarget({ route: routeHit, best: bestHit, alternative: altHit, isochrone: isoHit }, { lat: e.lngLat.lat, lon: e.lngLat.lng });
  if (!target) return;
  const zone = s.view.units.time;
  const entries = menuEntries(target, { hasDestination: !!s.setup.dest, runsKnown: !!s.runs, computing: computing(), following: following.fix() !== null });
  const departure = s.setup.dep === null ? 'now' : formatShown(s.setup.dep, zone);
  view.update({ menu: { x: e.point.x, y: e.point.y, position: formatPosition(target, s.view.units.position), head: menuHead(target, departure, (ms) => formatShown(ms, zone)), entries, target } });
}

// What the menu's entries do: the planning side's routes from a point, its waypoint rule, and the
// router's start and destination.
const targetTime = (t: MenuTarget) => ('t' in t ? t.t : null);
export const menuActions: Record<MenuAction, (target: MenuTarget) => void> = {
  routeFromHere: (t) => void routeFromHere({ lat: t.lat, lon: t.lon }, targetTime(t)),
  sailThis: (t) => void sailThisRoute({ lat: t.lat, lon: t.lon }, targetTime(t) ?? Date.now(), 'to'),
  sailThisVia: (t) => void sailThisRoute({ lat: t.lat, lon: t.lon }, targetTime(t) ?? Date.now(), 'via'),
  startHere: (t) => setSetup({ from: { lat: t.lat, lon: t.lon }, ...('t' in t ? { dep: t.t } : {}) }),
  destination: (t) => setSetup({ dest: { lat: t.lat, lon: t.lon } }),
  waypoint: (t) => addWaypoint({ lat: t.lat, lon: t.lon }, t.kind === 'route' ? t.t : null),
  hide: (t) => {
    if (t.kind === 'route') setDrawn(t.id, false);
  },
};

function Menu() {
  const menu = useStore(view, (v) => v.menu);
  if (!menu) return null;
  const close = () => view.update({ menu: null });
  return (
    <div className="route-menu" style={{ left: menu.x, top: menu.y }} onContextMenu={(e) => e.preventDefault()}>
      <div className="head">
        {menu.position}
        <div className="muted">{menu.head}</div>
      </div>
      {menu.entries.map((x) => (
        <button
          key={x.action}
          type="button"
          disabled={!!x.disabled}
          title={x.disabled ?? ''}
          onClick={() => {
            close();
            menuActions[x.action](menu.target);
          }}
        >
          {x.label}
          {x.disabled && <span className="muted"> · {x.disabled}</span>}
        </button>
      ))}
    </div>
  );
}

function Reading() {
  const on = useStore(reading, (s) => s.on > 0);
  usePage((s) => s.routing.open);
  return on ? <div className="route-reading">reading the route&apos;s isochrones again…</div> : null;
}

function QueryLayer() {
  return (
    <>
      <Popover boat={boat} />
      <Projection projections={projections} />
      <Menu />
      <Reading />
    </>
  );
}

async function addLayers(m: MapLibreMap): Promise<void> {
  await addOverlayLayer({ id: 'route-queries', type: 'line', source: 'projections', filter: ['==', ['geometry-type'], 'LineString'], layout: { 'line-cap': 'round' }, paint: { 'line-color': ['get', 'colour'], 'line-width': 2, 'line-dasharray': [2, 2] } });
  await addOverlayLayer({ id: 'route-query-dots', type: 'circle', source: 'projections', filter: ['==', ['geometry-type'], 'Point'], paint: { 'circle-radius': 4, 'circle-color': ['get', 'colour'], 'circle-stroke-color': '#000', 'circle-stroke-width': 1 } });
  await addOverlayLayer({ id: 'route-query-labels', type: 'symbol', source: 'projections', filter: ['has', 'label'], layout: { 'text-field': ['get', 'label'], 'text-font': [FONT], 'text-size': 12, 'text-offset': ['case', ['get', 'below'], ['literal', [0, 1.2]], ['literal', [0, -1.2]]], 'text-allow-overlap': true }, paint: { 'text-color': ['get', 'colour'], 'text-halo-color': '#000', 'text-halo-width': 1.2 } });
  // a bar across the line where a newer run takes over: solid for a run the route read, faded for one still to come
  await addOverlayLayer({ id: 'route-weather', type: 'symbol', source: 'pins', filter: ['==', ['get', 'kind'], 'weather'], layout: { 'text-field': '|', 'text-font': [FONT], 'text-size': 18, 'text-rotate': ['get', 'rotation'], 'text-rotation-alignment': 'map', 'text-allow-overlap': true, 'text-ignore-placement': true }, paint: { 'text-color': '#ffffff', 'text-opacity': ['case', ['get', 'known'], 1, 0.65], 'text-halo-color': '#000', 'text-halo-width': 1.2 } });
  await addOverlayLayer({ id: 'route-pins', type: 'circle', source: 'pins', filter: ['match', ['get', 'kind'], ['from', 'dest', 'via'], true, false], paint: { 'circle-radius': ['match', ['get', 'kind'], 'via', 8, 6], 'circle-color': ['match', ['get', 'kind'], 'from', '#2ecc71', 'dest', ['case', ['get', 'stop'], '#e8452c', '#ffffff'], '#ffd166'], 'circle-stroke-color': '#1b1b1f', 'circle-stroke-width': ['match', ['get', 'kind'], 'dest', 3, 1.5] } });
  await addOverlayLayer({ id: 'route-pin-labels', type: 'symbol', source: 'pins', filter: ['==', ['get', 'kind'], 'via'], layout: { 'text-field': ['get', 'label'], 'text-font': [FONT], 'text-size': 11, 'text-allow-overlap': true, 'text-ignore-placement': true }, paint: { 'text-color': '#1b1b1f' } });
  // the other drawn routes' boats: small hulls in their routes' colours, turned to their headings
  await addOverlayLayer({ id: 'route-other-boats', type: 'symbol', source: 'pins', filter: ['==', ['get', 'kind'], 'other'], layout: { 'icon-image': ['concat', HULL, ['get', 'colour']], 'icon-size': 0.6, 'icon-rotate': ['get', 'heading'], 'icon-rotation-alignment': 'map', 'icon-allow-overlap': true, 'icon-ignore-placement': true } });
  await addOverlayLayer({ id: 'route-boat', type: 'circle', source: 'pins', filter: ['==', ['get', 'kind'], 'boat'], paint: { 'circle-radius': 6, 'circle-color': '#ffffff', 'circle-stroke-color': '#0b3d91', 'circle-stroke-width': 2 } });
  void m;
}

export function startMapQueries(): void {
  // for the browser flows
  const zel = (window as unknown as { zel?: Record<string, unknown> }).zel;
  if (zel) {
    zel.queries = queryState;
    zel.routeAnswer = (id: string) => answers.get(id);
  }
  onKeyAction('projections', () => page.update((s) => ({ router: { ...s.router, projections: !s.router.projections } })));
  // The menu closes first; the readout's own step lets the boat go.
  escapeChain.add(ESCAPE.readout + 1, () => {
    if (!view.getState().menu) return false;
    view.update({ menu: null });
    return true;
  });
  mapClicks.add(50, (c) => {
    if (view.getState().menu) {
      view.update({ menu: null });
      return true;
    }
    return onClick(c);
  });
  void whenMap().then(async (m) => {
    onMap.map = m;
    await addLayers(m);
    const el = document.createElement('div');
    el.className = 'route-map-ui';
    m.getContainer().appendChild(el);
    createRoot(el).render(<QueryLayer />);
    m.on('mousemove', onMove);
    m.on('mouseout', onLeave);
    m.on('mousedown', () => {
      alternatives.clear();
      view.update({ menu: null });
    });
    m.on('contextmenu', onMenu);
    const canvas = m.getCanvasContainer();
    canvas.addEventListener('pointerdown', onPress);
    canvas.addEventListener('click', answered, true);
    m.on('mousedown', holdMap);
    m.on('touchstart', holdMap);
    m.on('move', () => onMap.forget());
    m.on('movestart', () => projections.clear());
    let prev = page.getState();
    const update = () => {
      const s = page.getState();
      if (s.routing.open !== prev.routing.open || s.routing.drawn !== prev.routing.drawn) {
        alternatives.clear();
        onMap.forget();
      }
      boat.pageChanged(s, prev);
      if (s.router.best !== prev.router.best || s.routing.open !== prev.routing.open) void best.load();
      if (s.router.alt !== prev.router.alt && !s.router.alt) alternatives.clear();
      if (s.router.projections !== prev.router.projections && !s.router.projections) projections.clear();
      prev = s;
    };
    page.subscribe(update);
    boat.draw();
    void best.load();
  });
}

// What the queries hold now (the browser flows read it).
export const queryState = () => ({ alternative: alternatives.answer, best: best.ways, projected: projections.answer, view: { popover: boat.view.getState().popover, projection: projections.view.getState().projection, menu: view.getState().menu } });
