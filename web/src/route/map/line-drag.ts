// A press on the open route's line: a click while the pointer stays within DRAG_PX of the press;
// past that, a waypoint goes in where the route point nearest the press puts it and follows the
// pointer until the release leaves it there. Escape (or a cancelled pointer) takes it out again.
import type { Position, RouteSetup } from '../../state/setup';
import { insertVia, placeWaypoint, removeVia, type PlacedRoute } from '../panel/placement';

export const DRAG_PX = 5;

export type DragSetup = Pick<RouteSetup, 'from' | 'dest' | 'via' | 'destAfter'>;

// What the gesture reads and changes: the setup, the open route as placing a waypoint reads it,
// and what a click at the press does.
export interface DragHost {
  setup(): DragSetup;
  route(): PlacedRoute | null;
  change(c: Pick<RouteSetup, 'via' | 'destAfter'>): void;
  click(): void;
}

interface ScreenPoint {
  x: number;
  y: number;
}

const beyondClick = (a: ScreenPoint, b: ScreenPoint) => Math.hypot(b.x - a.x, b.y - a.y) > DRAG_PX;

export class LineDrag {
  // the waypoint's index once the drag has started; null while it is still a click
  private index: number | null = null;
  private done = false;

  constructor(
    private readonly host: DragHost,
    private readonly press: ScreenPoint,
    private readonly pressAt: Position,
  ) {}

  get dragging(): boolean {
    return this.index !== null && !this.done;
  }

  // The pointer at `p` on the screen, `at` on the map.
  move(p: ScreenPoint, at: Position): void {
    if (this.done) return;
    const point = { lat: at.lat, lon: at.lon };
    if (this.index === null) {
      if (!beyondClick(this.press, p)) return;
      const setup = this.host.setup();
      this.index = Math.max(0, Math.min(setup.via.length, placeWaypoint(setup, this.pressAt, this.host.route(), null)));
      this.host.change(insertVia(setup, point, this.index));
      return;
    }
    const setup = this.host.setup();
    if (this.index >= setup.via.length) return;
    const via = setup.via.slice();
    via[this.index] = point;
    this.host.change({ via, destAfter: setup.destAfter });
  }

  release(p: ScreenPoint, at: Position): void {
    if (this.done) return;
    if (this.index === null && !beyondClick(this.press, p)) {
      this.done = true;
      this.host.click();
      return;
    }
    this.move(p, at);
    this.done = true;
  }

  // Escape during the drag: the setup as it was before it. True when there was a drag to undo.
  cancel(): boolean {
    if (this.done) return false;
    this.done = true;
    if (this.index === null) return false;
    this.host.change(removeVia(this.host.setup(), this.index));
    return true;
  }
}
