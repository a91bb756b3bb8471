// The projections from the boat at the shown time (else the router's start) to the pointer, on a
// device that hovers, once the page's mode is chosen, while the router's "projections" is on: the
// heading held, the TWA held and the great circle, drawn, with their table placed off the lines
// and the panels.
import type { Map as MapLibreMap, MapMouseEvent } from 'maplibre-gl';
import { postProjections } from '../../api/routing';
import { PointerQuery } from '../../api/pointer';
import { page } from '../../state/page';
import { placeAt } from '../../map/globe';
import { createStore, useSelector as useStore, type Store } from '../../state/store';
import { pointTimes, stateAt } from '../search/display';
import { hoverDevice, line, openAnswer, shownTime, type Feature, type RouteOnMap } from './route-on-map';
import { lineSamples, placePopover, projectionBody, projectionRows, type ProjectionsAnswer } from './queries';

interface ProjectionView {
  projection: { x: number; y: number; rows: ReturnType<typeof projectionRows> | null; error: string | null } | null;
}

function projectionStart(): Parameters<typeof projectionBody>[0] | null {
  const s = page.getState();
  const o = openAnswer();
  if (o) {
    const times = pointTimes(o.answer);
    const t = Math.min(Math.max(shownTime(), times[0]), times[times.length - 1]);
    const st = stateAt(o.answer.points, times, t);
    if (st)
      return {
        from: { lat: st.lat, lon: st.lon },
        time: t,
        boat: o.answer.boat,
        options: o.answer.options,
        sail: String(st.sail),
        tack: st.tack,
        stamina: st.stamina,
        noStamina: o.answer.noStamina === true,
        model: String(o.answer.run?.model ?? 'gfs'),
        windStep: typeof o.answer.run?.step === 'number' ? (o.answer.run.step as number) : 3,
      };
  }
  const u = s.setup;
  if (!u.from) return null;
  return { from: u.from, time: u.dep, boat: u.boat, options: u.opt, sail: u.sail, tack: u.tack, stamina: u.stamina, noStamina: u.staminaOff, model: s.view.model, windStep: u.windStep ?? 3 };
}

export class Projections {
  readonly view: Store<ProjectionView> = createStore<ProjectionView>({ projection: null });
  private projected: ProjectionsAnswer | null = null;
  private readonly query = new PointerQuery<{ body: Record<string, unknown>; x: number; y: number }, ProjectionsAnswer>(
    (p, signal) => postProjections<ProjectionsAnswer>(p.body, signal),
    (a, p) => {
      this.projected = a;
      this.redraw();
      this.place(p.x, p.y, projectionRows(a, page.getState().view.units.distance), null);
    },
    (e, p) => {
      this.projected = null;
      this.redraw();
      this.place(p.x, p.y, null, (e as Error).message);
    },
  );

  constructor(
    private readonly route: RouteOnMap,
    private readonly redraw: () => void,
  ) {}

  get answer(): ProjectionsAnswer | null {
    return this.projected;
  }

  private place(x: number, y: number, rows: ReturnType<typeof projectionRows> | null, error: string | null): void {
    const map = this.route.map;
    if (!map) return;
    const c = map.getContainer().getBoundingClientRect();
    const panels = [...document.querySelectorAll('.hud, .side, .dock, .zoom')].map((el) => {
      const r = el.getBoundingClientRect();
      return { x: r.left - c.left, y: r.top - c.top, w: r.width, h: r.height };
    });
    const lines = (this.projected?.lines ?? []).map((l) => l.points.map((pt) => (map as MapLibreMap).project(pt as [number, number])));
    const at = placePopover({ x, y }, { w: 330, h: error ? 40 : 84 }, { w: c.width, h: c.height }, panels, lineSamples(lines));
    this.view.update({ projection: { x: at.x, y: at.y, rows, error } });
  }

  clear(): void {
    this.query.cancel();
    if (this.projected || this.view.getState().projection) {
      this.projected = null;
      this.view.update({ projection: null });
      this.redraw();
    }
  }

  // None within 6 px of the start, nor beyond latitude 85, nor off the globe (map/globe.ts).
  hover(e: MapMouseEvent): void {
    const map = this.route.map;
    const s = page.getState();
    if (!s.router.projections || !s.mode || !hoverDevice()) return;
    const start = projectionStart();
    const sp = start && map ? map.project([start.from.lon, start.from.lat]) : null;
    const to = map ? placeAt(map, e.point.x, e.point.y) : null;
    if (!start || !sp || !to || Math.hypot(sp.x - e.point.x, sp.y - e.point.y) <= 6 || Math.abs(to.lat) > 85) this.clear();
    else this.query.move({ body: projectionBody(start, to), x: e.point.x, y: e.point.y });
  }

  features(): Feature[] {
    const f: Feature[] = [];
    if (this.projected) for (const l of this.projected.lines) if (l.points.length >= 2) f.push(line(l.points, { kind: 'projection', colour: l.kind === 'heading' ? '#ffd166' : l.kind === 'twa' ? '#06d6a0' : '#ef476f' }));
    return f;
  }
}

export function Projection({ projections }: { projections: Projections }) {
  const p = useStore(projections.view, (v) => v.projection);
  if (!p) return null;
  return (
    <div className="route-projection" style={{ left: p.x, top: p.y }}>
      {p.error ? (
        <div className="error">{p.error}</div>
      ) : (
        <table>
          <tbody>
            {(p.rows ?? []).map((r) => (
              <tr key={r.name}>
                <th>{r.name}</th>
                <td>{r.order}</td>
                <td>{r.time}</td>
                <td>{r.distance}</td>
                <td>{r.end}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}
