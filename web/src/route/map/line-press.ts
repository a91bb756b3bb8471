// A press on the open route's line is the line's own: the map does not pan under it, and the map's
// click for it is answered here (a short press-move is still a click and goes to the map's clicks,
// a longer one drags a new waypoint, line-drag.ts). A second finger gives the map its pinch.
import { mapClicks } from '../../state/registries';
import { page, setSetup } from '../../state/page';
import type { Position } from '../../state/setup';
import { currentAim, openPlaced } from '../panel/waypoints';
import type { Boat } from './boat';
import { LineDrag } from './line-drag';
import { coarse, openAnswer, type RouteOnMap, type ScreenPoint } from './route-on-map';
import { COARSE_CLICK_PX, HOVER_PX, nearestOnLine } from './popover';

type MapPoint = { p: ScreenPoint; at: Position };

interface Drag {
  gesture: LineDrag;
  pointer: number;
  last: MapPoint | null;
  frame: number | null;
  off: () => void;
}

export class LinePress {
  private drag: Drag | null = null;
  // the pointer whose click the line has answered already
  private answeredClick: number | null = null;

  constructor(
    private readonly route: RouteOnMap,
    private readonly boat: Boat,
  ) {}

  // The pointer on the map, kept within it: a release over a panel leaves the waypoint at the edge.
  private mapPoint(e: PointerEvent): MapPoint | null {
    const map = this.route.map;
    if (!map) return null;
    const r = map.getCanvas().getBoundingClientRect();
    const p = { x: Math.min(Math.max(e.clientX - r.left, 0), r.width), y: Math.min(Math.max(e.clientY - r.top, 0), r.height) };
    const ll = map.unproject([p.x, p.y]);
    return Number.isFinite(ll.lat) && Number.isFinite(ll.lng) ? { p, at: { lat: ll.lat, lon: ll.lng } } : null;
  }

  private endDrag(): void {
    const drag = this.drag;
    if (!drag) return;
    if (drag.frame !== null) cancelAnimationFrame(drag.frame);
    drag.off();
    this.drag = null;
  }

  // The pointer's moves reach the setup once a frame.
  private frame(): void {
    const drag = this.drag;
    if (!drag) return;
    drag.frame = null;
    if (drag.last) drag.gesture.move(drag.last.p, drag.last.at);
    // the popovers would hide the waypoint under the pointer
    if (drag.gesture.dragging) this.boat.hideForDrag();
  }

  // The canvas's pointerdown.
  press(e: PointerEvent): void {
    this.answeredClick = null;
    // a second finger: the map's pinch is meant, not the drag
    if (this.drag && e.pointerId !== this.drag.pointer) {
      this.drag.gesture.cancel();
      this.endDrag();
      return;
    }
    if (!e.isPrimary || e.button !== 0 || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
    // an armed aim wants the map's own click there, not a drag of the line
    if (currentAim()) return;
    const o = openAnswer();
    const press = o ? this.mapPoint(e) : null;
    if (!o || !press) return;
    const hit = nearestOnLine(this.route.screenLine(o.answer), press.p);
    if (!hit || hit.d > (e.pointerType === 'touch' || coarse() ? COARSE_CLICK_PX : HOVER_PX)) return;
    this.endDrag();
    this.answeredClick = e.pointerId;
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
    this.drag = { gesture, pointer: e.pointerId, last: null, frame: null, off: this.follow(e.pointerId, gesture) };
  }

  // The pointer followed until its release or cancel; gives what stops following it.
  private follow(pointer: number, gesture: LineDrag): () => void {
    const move = (ev: PointerEvent) => {
      const drag = this.drag;
      if (!drag || ev.pointerId !== pointer) return;
      drag.last = this.mapPoint(ev) ?? drag.last;
      if (drag.frame === null) drag.frame = requestAnimationFrame(() => this.frame());
    };
    const up = (ev: PointerEvent) => {
      const drag = this.drag;
      if (!drag || ev.pointerId !== pointer) return;
      const at = this.mapPoint(ev) ?? drag.last;
      if (at) gesture.release(at.p, at.at);
      else gesture.cancel();
      this.endDrag();
    };
    const cancel = (ev: PointerEvent) => {
      if (!this.drag || ev.pointerId !== pointer) return;
      gesture.cancel();
      this.endDrag();
    };
    // no scrolling or browser gesture takes the finger while the line has it
    const holdTouch = (ev: TouchEvent) => ev.preventDefault();
    const el = this.route.map?.getCanvasContainer();
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    el?.addEventListener('touchmove', holdTouch, { passive: false });
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      el?.removeEventListener('touchmove', holdTouch);
    };
  }

  // Escape during a drag takes its waypoint out again; before the pointer has gone far enough to
  // drag, Escape is not the line's.
  escape(): boolean {
    const drag = this.drag;
    if (!drag?.gesture.dragging) return false;
    drag.gesture.cancel();
    this.endDrag();
    return true;
  }

  // The map's own press and click during a press on the line.
  holdMap(e: { preventDefault(): void }): void {
    if (this.drag) e.preventDefault();
  }

  // The canvas's click (captured): the line has answered it at the press.
  answered(e: MouseEvent): void {
    if (this.answeredClick === null) return;
    const id = (e as PointerEvent).pointerId;
    if (id !== undefined && id !== this.answeredClick) return;
    this.answeredClick = null;
    e.stopPropagation();
  }
}
