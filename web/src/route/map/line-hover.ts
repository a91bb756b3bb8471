// The pointer on the open route's line: the popover of the boat's state at that place (the
// alternative of the isochrones put away), and a click there showing that time with the readout
// following the boat.
import type { MapMouseEvent } from 'maplibre-gl';
import { setView } from '../../state/page';
import { setReadoutFollows } from '../../readout/state';
import type { Alternative } from './alternative';
import type { Boat } from './boat';
import { coarse, openAnswer, type RouteOnMap, type ScreenPoint } from './route-on-map';
import { COARSE_CLICK_PX, HOVER_PX } from './popover';

export class LineHover {
  constructor(
    private readonly route: RouteOnMap,
    private readonly boat: Boat,
    private readonly alternatives: Alternative,
  ) {}

  // True when the pointer is on the line.
  hover(e: MapMouseEvent): boolean {
    const o = openAnswer();
    const onLine = o ? this.route.near(e.point, HOVER_PX) : null;
    if (onLine && o) {
      this.boat.showLine(e.point, onLine.state, o.answer);
      this.alternatives.clear();
    } else this.boat.hideLine();
    return onLine !== null;
  }

  leave(): void {
    this.boat.hideLine();
  }

  click(c: { point: ScreenPoint }): boolean {
    const hit = this.route.near(c.point, coarse() ? COARSE_CLICK_PX : HOVER_PX);
    if (!hit) return false;
    setView({ time: hit.t });
    setReadoutFollows(true);
    return true;
  }
}
