// The boat at the shown time on the open route, with the router's pins, the marks of newer runs and
// the other drawn routes' boats in the "pins" source; the popover of the boat (after a rest on it)
// and of a place on the line; a click on the boat, or on another route's boat.
import type { MapMouseEvent } from 'maplibre-gl';
import { setOverlayData, whenMap } from '../../map/overlays';
import { tintedHulls } from '../../map/icons';
import { page, type PageState } from '../../state/page';
import { createStore, useSelector as useStore, type Store } from '../../state/store';
import { formatShown } from '../../state/time';
import { formatSpeed } from '../../state/units';
import { readRaw, writeRaw } from '../../state/storage';
import { modelLabel } from '../../state/runs';
import type { RouteAnswer } from '../search/answer';
import { answers, following, openRoute } from '../search/controller';
import { pointTimes, stateAt } from '../search/display';
import { type RouteState } from '../../state/registries';
import { readout, setReadoutFollows } from '../../readout/state';
import { refusedFields } from '../search/refused';
import { t as text } from '../../state/messages';
import { newWeatherMarks, otherBoats, routerPins } from './marks';
import { boatPopover, HOVER_PX, PopoverTimer, runAt, type BoatPopover } from './popover';
import { dot, gameDelay, openAnswer, shownTime, type Feature, type RouteOnMap, type ScreenPoint } from './route-on-map';

interface PopoverView {
  popover: { x: number; y: number; lines: BoatPopover; boat: boolean } | null;
}

// What the pins and marks read besides the shown time: the store's other changes (its polls of
// the runs among them) leave the map alone.
const pinsMoved = (s: PageState, p: PageState) =>
  s.setup.from !== p.setup.from || s.setup.dest !== p.setup.dest || s.setup.via !== p.setup.via || s.setup.destAfter !== p.setup.destAfter || s.setup.race !== p.setup.race || s.runs?.gameDelayHours !== p.runs?.gameDelayHours;

function popoverLines(s: RouteState, answer: RouteAnswer): BoatPopover {
  const st = page.getState();
  const zone = st.view.units.time;
  return boatPopover(
    s,
    Date.parse(answer.start),
    {
      time: (ms) => formatShown(ms, zone),
      speed: (kt) => formatSpeed(kt, st.view.units.speed),
      hour: (ms) => `${String(new Date(ms).getUTCHours()).padStart(2, '0')}Z`,
      model: modelLabel(st.runs, String(answer.run?.model ?? 'gfs')),
    },
    runAt(answer, s.t, answer.run?.model === 'gfs' || !answer.run?.model ? gameDelay.hours() : null),
  );
}

export class Boat {
  readonly view: Store<PopoverView> = createStore<PopoverView>({ popover: null });
  private state: RouteState | null = null;
  readonly timer = new PopoverTimer((open) => {
    const map = this.route.map;
    const o = openAnswer();
    if (open && o && this.state && map) {
      const p = map.project([this.state.lon, this.state.lat]);
      this.view.update({ popover: { x: p.x, y: p.y, lines: popoverLines(this.state, o.answer), boat: true } });
    } else if (!open) this.view.update((v) => ({ popover: v.popover?.boat ? null : v.popover }));
  });

  constructor(private readonly route: RouteOnMap) {
    // a field that refuses its entry, or is mended, takes its pin away or gives it back
    let fields = refusedFields.getState().fields;
    refusedFields.subscribe(() => {
      const now = refusedFields.getState().fields;
      if (now === fields) return;
      fields = now;
      if (this.route.map) this.draw();
    });
  }

  draw(): void {
    const o = openAnswer();
    const st = page.getState();
    const t = shownTime();
    const times = o ? pointTimes(o.answer) : [];
    this.state = o ? stateAt(o.answer.points, times, t) : null;
    const boatState = this.state;
    const features: Feature[] = [];
    const refused = refusedFields.getState().fields;
    for (const p of routerPins(st.setup, following.fix(), { from: text('route.from') in refused, dest: text('route.to') in refused }))
      features.push(dot([p.lon, p.lat], { kind: p.kind, label: p.label, stop: p.stop }));
    if (o)
      for (const m of newWeatherMarks(o.answer, times, gameDelay.hours()))
        features.push(dot([m.lon, m.lat], { kind: 'weather', rotation: m.rotation, known: m.known, t: m.t }));
    const others = otherBoats(st.routing, st.setup.race, (id) => answers.get(id), t);
    for (const b of others) features.push(dot([b.lon, b.lat], { kind: 'other', heading: b.heading, colour: b.colour, id: b.id }));
    if (boatState) features.push(dot([boatState.lon, boatState.lat], { kind: 'boat', heading: boatState.heading }));
    void whenMap().then((m) => {
      tintedHulls(m as never, window.devicePixelRatio || 1, new Set(others.map((b) => b.colour)));
      return setOverlayData('pins', { type: 'FeatureCollection', features });
    });
  }

  pageChanged(s: PageState, prev: PageState): void {
    if (s.view.time !== prev.view.time || s.clock !== prev.clock || s.routing.open !== prev.routing.open || s.routing.drawn !== prev.routing.drawn || pinsMoved(s, prev)) this.draw();
  }

  private onBoat(p: ScreenPoint): boolean {
    const map = this.route.map;
    if (!this.state || !map) return false;
    const b = map.project([this.state.lon, this.state.lat]);
    return Math.hypot(b.x - p.x, b.y - p.y) <= HOVER_PX;
  }

  // A rest on the boat opens its popover.
  hover(e: MapMouseEvent): void {
    if (!this.state || !this.route.map) return;
    if (this.onBoat(e.point)) this.timer.enter();
    else this.timer.leave();
  }

  // The popover of a place on the line, or none.
  showLine(p: ScreenPoint, state: RouteState, answer: RouteAnswer): void {
    this.view.update({ popover: { x: p.x, y: p.y, lines: popoverLines(state, answer), boat: false } });
  }

  hideLine(): void {
    if (this.view.getState().popover && !this.view.getState().popover?.boat) this.view.update({ popover: null });
  }

  // The popovers would hide a waypoint dragged under the pointer.
  hideForDrag(): void {
    if (!this.view.getState().popover) return;
    this.timer.leave();
    this.view.update((v) => (v.popover && !v.popover.boat ? { popover: null } : {}));
  }

  // A click on the boat has the readout take it or let it go.
  click(c: { point: ScreenPoint }): boolean {
    if (!this.onBoat(c.point)) return false;
    setReadoutFollows(!readout.getState().follows);
    return true;
  }

  // Another drawn route's boat: that route opens, the readout following its boat.
  clickOther(c: { point: ScreenPoint }): boolean {
    const map = this.route.map;
    if (!map) return false;
    const p = c.point;
    const r = HOVER_PX / 2;
    const other = map.queryRenderedFeatures([[p.x - r, p.y - r], [p.x + r, p.y + r]], { layers: ['route-other-boats'] })[0];
    const id = other?.properties?.id;
    if (typeof id !== 'string') return false;
    openRoute(id);
    setReadoutFollows(true);
    return true;
  }
}

export function Popover({ boat }: { boat: Boat }) {
  const p = useStore(boat.view, (v) => v.popover);
  const [pinned, setPinned] = [readRaw('zel.boat.pinned') === '1', (on: boolean) => writeRaw('zel.boat.pinned', on ? '1' : null)];
  if (!p) return null;
  const l = p.lines;
  return (
    <div className="route-popover" style={{ left: p.x + 14, top: p.y + 14 }} onMouseEnter={() => boat.timer.enter()} onMouseLeave={() => boat.timer.leave()}>
      <div className="head">
        {l.time} <span className="muted">{l.elapsed}</span>
        {p.boat && (
          <button
            type="button"
            className={pinned ? 'on' : ''}
            title="keep it open"
            onClick={() => {
              setPinned(!pinned);
              boat.timer.pin(!pinned);
            }}
          >
            📌
          </button>
        )}
      </div>
      <table>
        <tbody>
          <tr>
            <th>HDG</th>
            <td>{l.heading}</td>
            <th>TWA</th>
            <td>{l.twa}</td>
          </tr>
          <tr>
            <th>TWS</th>
            <td colSpan={3}>{l.wind}</td>
          </tr>
          <tr>
            <th>sail</th>
            <td>{l.sail}</td>
            <th>speed</th>
            <td>{l.speed}</td>
          </tr>
          {l.foils && (
            <tr title={l.foils.title}>
              <th>foils</th>
              <td colSpan={3}>{l.foils.text}</td>
            </tr>
          )}
          <tr>
            <th>stamina</th>
            <td colSpan={3}>{l.stamina}</td>
          </tr>
        </tbody>
      </table>
      {l.foot && <div className="foot muted">{l.foot}</div>}
    </div>
  );
}
