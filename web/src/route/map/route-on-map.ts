// The open route as the map's handlers read it: its answer (with two points at least), the shown
// time, the game's delay between a run and its use, and the route's line on the screen, projected
// once per answer and map position. The features the handlers draw are built here too.
import type { Map as MapLibreMap } from 'maplibre-gl';
import { shownSpan } from '../../state/clock';
import { page } from '../../state/page';
import type { RouteAnswer } from '../search/answer';
import { answers } from '../search/controller';
import { pointTimes, stateAt } from '../search/display';
import { type RouteState } from '../../state/registries';
import { unwrap } from './draw';
import { lineTime, nearestOnLine } from './popover';

export type Feature = { type: 'Feature'; properties: Record<string, unknown>; geometry: { type: string; coordinates: unknown } };
export const line = (coords: unknown, props: Record<string, unknown>): Feature => ({ type: 'Feature', properties: props, geometry: { type: 'LineString', coordinates: coords } });
export const dot = (c: unknown, props: Record<string, unknown>): Feature => ({ type: 'Feature', properties: props, geometry: { type: 'Point', coordinates: c } });

export interface ScreenPoint {
  x: number;
  y: number;
}

export const openAnswer = (): { id: string; answer: RouteAnswer } | null => {
  const id = page.getState().routing.open;
  const answer = id ? answers.get(id) : undefined;
  return id && answer && answer.points.length >= 2 ? { id, answer } : null;
};

export const shownTime = () => {
  const s = page.getState();
  return s.view.time === 'now' ? s.clock : s.view.time;
};

// The game's delay in hours between a GFS cycle and its use in the game, as GET /api/runs gives it.
export const gameDelay: { hours: () => number | null } = {
  hours: () => {
    const d = page.getState().runs?.gameDelayHours;
    return typeof d === 'number' && Number.isFinite(d) ? d : null;
  },
};

export const coarse = () => typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches;
export const hoverDevice = () => typeof matchMedia !== 'function' || matchMedia('(hover: hover)').matches;

// The map once it has loaded, and the open route's line on it.
export class RouteOnMap {
  map: MapLibreMap | null = null;
  private screen: { answer: RouteAnswer; pts: ScreenPoint[] } | null = null;

  // The line on the screen, of the answer given (the map is there).
  screenLine(answer: RouteAnswer): ScreenPoint[] {
    if (this.screen?.answer === answer) return this.screen.pts;
    const pts = unwrap(answer.points.map((p) => [p.lon, p.lat])).map(([lon, lat]) => (this.map as MapLibreMap).project([lon, lat]));
    this.screen = { answer, pts };
    return pts;
  }

  // The map moved, or another route opened.
  forget(): void {
    this.screen = null;
  }

  // The open route's place within `px` of the screen point: the time there (within the shown run)
  // and the boat's state then.
  near(p: ScreenPoint, px: number): { t: number; state: RouteState } | null {
    const o = openAnswer();
    if (!o || !this.map) return null;
    const hit = nearestOnLine(this.screenLine(o.answer), p);
    if (!hit || hit.d > px) return null;
    const times = pointTimes(o.answer);
    const span = shownSpan(page.getState());
    const t = lineTime(times, hit.i, hit.f, span ? { from: span.cycle, to: span.cycle + span.lastLead * 3600_000 } : null);
    const state = stateAt(o.answer.points, times, Math.min(Math.max(t, times[0]), times[times.length - 1]));
    return state ? { t, state } : null;
  }
}
