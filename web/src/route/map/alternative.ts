// The `/near` alternative: a rest of the pointer on one of the open route's isochrones asks the way
// to that point of it, drawn dashed in its sails' colours until the pointer has been off the
// isochrones for 150 ms, the pointer is back on the route's line, or the map is pressed.
import type { MapMouseEvent } from 'maplibre-gl';
import { getNear } from '../../api/routing';
import { PointerQuery } from '../../api/pointer';
import { page } from '../../state/page';
import { withHeld } from '../search/held';
import { unwrap } from './draw';
import type { MenuTarget } from './menu';
import { dot, line, openAnswer, type Feature, type RouteOnMap, type ScreenPoint } from './route-on-map';
import { HOVER_PX, nearestOnLine } from './popover';
import { pathRuns, type NearAnswer } from './queries';

export class Alternative {
  private shown: NearAnswer | null = null;
  private leaving: ReturnType<typeof setTimeout> | null = null;
  private readonly near = new PointerQuery<{ id: string; t: string; lat: number; lon: number }, NearAnswer>(
    (p, signal) => withHeld(p.id, (id) => getNear<NearAnswer>(id, p.t, p.lat, p.lon, signal)),
    (a) => {
      this.shown = a;
      this.redraw();
    },
    () => this.clear(),
  );

  constructor(
    private readonly route: RouteOnMap,
    private readonly redraw: () => void,
  ) {}

  get answer(): NearAnswer | null {
    return this.shown;
  }

  clear(): void {
    if (this.leaving) clearTimeout(this.leaving);
    this.leaving = null;
    this.near.cancel();
    if (this.shown) {
      this.shown = null;
      this.redraw();
    }
  }

  private overIsochrone(e: MapMouseEvent): { t: number } | null {
    const map = this.route.map;
    if (!map?.getLayer('isochrones')) return null;
    const box: [[number, number], [number, number]] = [
      [e.point.x - 5, e.point.y - 5],
      [e.point.x + 5, e.point.y + 5],
    ];
    const f = map.queryRenderedFeatures(box, { layers: ['isochrones'] })[0];
    const t = f?.properties?.t;
    return typeof t === 'number' ? { t } : null;
  }

  // The pointer moved, off the route's line or on it.
  hover(e: MapMouseEvent, onLine: boolean): void {
    const o = openAnswer();
    if (!page.getState().router.alt || !o || onLine) return;
    const iso = this.overIsochrone(e);
    if (iso) {
      if (this.leaving) clearTimeout(this.leaving);
      this.leaving = null;
      this.near.move({ id: o.id, t: new Date(iso.t).toISOString().replace('.000Z', 'Z'), lat: e.lngLat.lat, lon: e.lngLat.lng });
    } else this.leave();
  }

  // The pointer left the isochrones, or the map.
  leave(): void {
    if (!this.leaving && this.shown) this.leaving = setTimeout(() => this.clear(), 150);
  }

  features(): Feature[] {
    const f: Feature[] = [];
    const alternative = this.shown;
    if (alternative) {
      for (const r of pathRuns(unwrap(alternative.path), alternative.sails)) f.push(line(r.coords, { kind: 'alternative', colour: r.colour }));
      const end = alternative.path[alternative.path.length - 1];
      if (end) f.push(dot(end, { kind: 'alternative', colour: '#ffffff' }));
    }
    return f;
  }

  // The menu's target on the alternative's line.
  hit(p: ScreenPoint): MenuTarget | null {
    const map = this.route.map;
    const alternative = this.shown;
    if (!alternative || !map) return null;
    const pts = alternative.path.map((q) => map.project(q as [number, number]));
    const h = nearestOnLine(pts, p);
    return h && h.d <= HOVER_PX ? { kind: 'alternative', lat: alternative.lat, lon: alternative.lon, t: Date.parse(alternative.t) } : null;
  }
}
