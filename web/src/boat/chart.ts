// The chart's point, shared by the polar and speeds tabs: its TWA (kept in `zel.polar.twa`) and its
// wind speed, which is the wind at the route's boat at the displayed time while the chart follows
// the open route, else the pinned `ptws`, else the last followed value (12 kt at first).
import { useEffect } from 'react';
import { createStore, useSelector } from '../state/store';
import { page, usePage, type PageState } from '../state/page';
import { readNumber, writeRaw } from '../state/storage';
import { displayTime } from '../state/clock';
import { openRoute, type RouteState } from '../state/registries';
import { clampTwa } from './polar';

export const chart = createStore({ twa: readNumber('zel.polar.twa', 0, 180, 60), follow: false, lastTws: 12 });

export function setChartTwa(v: number): void {
  const twa = clampTwa(v);
  chart.update({ twa });
  writeRaw('zel.polar.twa', String(twa));
}

// Pins the chart's wind speed (the slider, a click on the speeds table).
export function pinTws(v: number): void {
  const tws = Math.round(Math.min(40, Math.max(0, v)) * 10) / 10;
  chart.update({ lastTws: tws });
  page.update((s) => ({ router: { ...s.router, ptws: tws } }));
}

// The open route's boat at the displayed time, or null (no open route, or the time outside it).
export function routeBoat(s: PageState): RouteState | null {
  return openRoute.of(s)?.at(displayTime(s)) ?? null;
}

export interface ChartPoint {
  twa: number;
  tws: number; // knots, 0.1
  following: boolean; // the route's boat gives both
  canFollow: boolean; // a route is open
}

export function chartPoint(s: PageState, c: ReturnType<typeof chart.getState>): ChartPoint {
  const canFollow = openRoute.of(s) !== null;
  const boat = c.follow && canFollow ? routeBoat(s) : null;
  if (boat) return { twa: clampTwa(Math.abs(boat.twa)), tws: Math.round(boat.tws * 10) / 10, following: true, canFollow };
  return { twa: c.twa, tws: s.router.ptws ?? c.lastTws, following: false, canFollow };
}

export function useChartPoint(): ChartPoint {
  const c = useSelector(chart, (x) => x);
  // A text of the point, so that the store's selector answers a primitive.
  const key = usePage((s) => {
    const p = chartPoint(s, c);
    return `${p.twa}|${p.tws}|${p.following ? 1 : 0}|${p.canFollow ? 1 : 0}`;
  });
  const [twa, tws, following, canFollow] = key.split('|').map(Number);
  const p = { twa, tws, following: following === 1, canFollow: canFollow === 1 };
  // The last followed wind speed stays when the following stops.
  useEffect(() => {
    if (p.following) chart.update({ lastTws: p.tws });
  }, [p.following, p.tws]);
  return p;
}

export const setFollow = (on: boolean) => chart.update({ follow: on });
