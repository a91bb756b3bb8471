// The best ways of the open route (GET /best, once a route while the router's "best" is on): the
// ways that end nearest the destination and farthest from the start, drawn with their labels.
import { getBest } from '../../api/routing';
import { page } from '../../state/page';
import { withHeld } from '../search/held';
import { unwrap } from './draw';
import type { MenuTarget } from './menu';
import { dot, line, openAnswer, type Feature, type RouteOnMap, type ScreenPoint } from './route-on-map';
import { nearestOnLine } from './popover';
import { bestWays, type BestMark, type BestWay } from './queries';

export class BestWays {
  private best: { id: string; ways: BestWay[] } | null = null;

  constructor(
    private readonly route: RouteOnMap,
    private readonly redraw: () => void,
  ) {}

  get ways(): BestWay[] {
    return this.best?.ways ?? [];
  }

  // The open route's ways, asked once; the switch off or another route open draws them no more.
  async load(): Promise<void> {
    const o = openAnswer();
    if (!o || !page.getState().router.best || this.best?.id === o.id) return this.redraw();
    this.best = { id: o.id, ways: [] };
    try {
      const a = await withHeld(o.id, (id) => getBest(id));
      if (this.best?.id === o.id) this.best = { id: o.id, ways: bestWays(a.marks as BestMark[], page.getState().view.units.distance) };
    } catch {
      // nothing drawn
    }
    this.redraw();
  }

  private shown(): BestWay[] {
    const s = page.getState();
    return this.best && this.best.id === s.routing.open && s.router.best ? this.best.ways : [];
  }

  features(): Feature[] {
    const f: Feature[] = [];
    for (const w of this.shown()) {
      f.push(line(unwrap(w.point.path), { kind: 'best', colour: w.colour }));
      f.push(dot(w.point.path[w.point.path.length - 1], { kind: 'best', colour: w.colour, label: w.label, below: w.kind === 'farthest' }));
    }
    return f;
  }

  // The menu's target on a way's line (the last of them within 10 px).
  hit(p: ScreenPoint): MenuTarget | null {
    const map = this.route.map;
    let hit: MenuTarget | null = null;
    if (map)
      for (const w of this.shown()) {
        const pts = w.point.path.map((q) => map.project(q as [number, number]));
        const h = nearestOnLine(pts, p);
        if (h && h.d <= 10) hit = { kind: 'best', lat: w.point.lat, lon: w.point.lon, t: Date.parse(w.t) };
      }
    return hit;
  }
}
