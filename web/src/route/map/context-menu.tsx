// The map's context menu once the page's mode is chosen: what the right click targets (the open
// route's line, a best way, the alternative, an isochrone, else the bare map; menu.ts picks), its
// entries and what they do. Escape, a click on the map or a press on it closes it.
import type { MapMouseEvent } from 'maplibre-gl';
import { page, setSetup } from '../../state/page';
import { placeAt } from '../../map/globe';
import { createStore, useSelector as useStore, type Store } from '../../state/store';
import { formatShown } from '../../state/time';
import { formatPosition } from '../../state/units';
import { computing, following, setDrawn } from '../search/controller';
import { addWaypoint, setDest } from '../panel/waypoints';
import type { Alternative } from './alternative';
import type { BestWays } from './best';
import { routeFromHere, sailThisRoute } from './from-here';
import { menuEntries, menuHead, menuTarget, type MenuAction, type MenuEntry, type MenuTarget } from './menu';
import { openAnswer, type RouteOnMap } from './route-on-map';
import { HOVER_PX } from './popover';

interface MenuView {
  menu: { x: number; y: number; position: string; head: string; entries: MenuEntry[]; target: MenuTarget } | null;
}

// What the menu's entries do: the planning side's routes from a point, its waypoint rule, and the
// router's start and destination.
const targetTime = (t: MenuTarget) => ('t' in t ? t.t : null);
export const menuActions: Record<MenuAction, (target: MenuTarget) => void> = {
  routeFromHere: (t) => void routeFromHere({ lat: t.lat, lon: t.lon }, targetTime(t)),
  sailThis: (t) => void sailThisRoute({ lat: t.lat, lon: t.lon }, targetTime(t) ?? Date.now(), 'to'),
  sailThisVia: (t) => void sailThisRoute({ lat: t.lat, lon: t.lon }, targetTime(t) ?? Date.now(), 'via'),
  startHere: (t) => setSetup({ from: { lat: t.lat, lon: t.lon }, ...('t' in t ? { dep: t.t } : {}) }),
  destination: (t) => void setDest({ lat: t.lat, lon: t.lon }),
  waypoint: (t) => addWaypoint({ lat: t.lat, lon: t.lon }, t.kind === 'route' ? t.t : null),
  hide: (t) => {
    if (t.kind === 'route') setDrawn(t.id, false);
  },
};

export class ContextMenu {
  readonly view: Store<MenuView> = createStore<MenuView>({ menu: null });

  constructor(
    private readonly route: RouteOnMap,
    private readonly best: BestWays,
    private readonly alternatives: Alternative,
  ) {}

  private isochroneAt(e: MapMouseEvent, place: { lat: number; lon: number } | null): MenuTarget | null {
    const map = this.route.map;
    if (!place || !map?.getLayer('isochrones')) return null;
    const f = map.queryRenderedFeatures(
      [
        [e.point.x - 6, e.point.y - 6],
        [e.point.x + 6, e.point.y + 6],
      ],
      { layers: ['isochrones'] },
    )[0];
    return typeof f?.properties?.t === 'number' ? { kind: 'isochrone', ...place, t: f.properties.t } : null;
  }

  // Off the globe, in the space around it, the bare map is no target (map/globe.ts).
  private targetAt(e: MapMouseEvent): MenuTarget | null {
    const s = page.getState();
    const o = openAnswer();
    const map = this.route.map;
    const place = map ? placeAt(map, e.point.x, e.point.y) : null;
    const hitRoute = o ? this.route.near(e.point, HOVER_PX) : null;
    const routeHit: MenuTarget | null =
      hitRoute && o ? { kind: 'route', id: o.id, lat: hitRoute.state.lat, lon: hitRoute.state.lon, t: hitRoute.t, sail: hitRoute.state.sail, tack: hitRoute.state.tack, stamina: hitRoute.state.stamina, drawn: s.routing.drawn.includes(o.id) } : null;
    return menuTarget({ route: routeHit, best: this.best.hit(e.point), alternative: this.alternatives.hit(e.point), isochrone: this.isochroneAt(e, place) }, place);
  }

  // The map's contextmenu.
  open(e: MapMouseEvent): void {
    const s = page.getState();
    if (!s.mode) return;
    e.preventDefault();
    const target = this.targetAt(e);
    if (!target) return;
    const zone = s.view.units.time;
    const entries = menuEntries(target, { hasDestination: !!s.setup.dest, runsKnown: !!s.runs, computing: computing(), following: following.fix() !== null });
    const departure = s.setup.dep === null ? 'now' : formatShown(s.setup.dep, zone);
    this.view.update({ menu: { x: e.point.x, y: e.point.y, position: formatPosition(target, s.view.units.position), head: menuHead(target, departure, (ms) => formatShown(ms, zone)), entries, target } });
  }

  close(): void {
    this.view.update({ menu: null });
  }

  // Escape, or a click on the map, while it is open: it closes, and that is all they do.
  closeIfOpen(): boolean {
    if (!this.view.getState().menu) return false;
    this.close();
    return true;
  }
}

export function Menu({ menus }: { menus: ContextMenu }) {
  const menu = useStore(menus.view, (v) => v.menu);
  if (!menu) return null;
  const close = () => menus.close();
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
