// The router's planning paths that run on every change: the stale check (two setup keys) at each
// setup change, the routes list's lines over 2,000 kept routes at each render, a waypoint
// placed on an open route of 2,000 points (the nearest point scan), and a drag on that route's line:
// the press's test against the line on the screen, and each step of the pointer once a frame.
import { listLines } from '../src/route/kept/list';
import { placeWaypoint } from '../src/route/panel/placement';
import { LineDrag, type DragSetup } from '../src/route/map/line-drag';
import { nearestOnLine } from '../src/route/map/popover';
import { currentKey, setupKey } from '../src/route/search/stale';
import type { RouteRecord } from '../src/state/routing';
import { DEFAULT_SETUP, type RouteSetup } from '../src/state/setup';
import { time } from './timing';

const setup: RouteSetup = {
  ...DEFAULT_SETUP,
  from: { lat: 46, lon: -5 },
  dest: { lat: 16, lon: -61 },
  via: Array.from({ length: 12 }, (_, i) => (i % 2 ? { lat: 40 - i, lon: -10 - i * 4 } : { lat: 40 - i, lon: -10 - i * 4, gate: i + 1 })),
  night: { from: 1380, to: 420, orders: 2 },
  race: '779_1',
};
const stored = { ...setup, departure: null, model: 'gfs' };
time('stale check: the record\u2019s key and the setup\u2019s', 20000, () => setupKey(stored) !== currentKey(setup, 'gfs'), 'µs');

const T0 = Date.parse('2026-09-29T12:00:00Z');
const routes: RouteRecord[] = Array.from({ length: 2000 }, (_, i) => ({
  id: `r${i}`,
  created: T0 - i * 60_000,
  name: `route ${i}`,
  color: '#4cc9f0',
  setup: { ...stored, race: ['779_1', 'defi-azimut-2026', '848_1', null][i % 4], ...(i % 9 === 0 ? { fleetBoat: { userId: 'u', name: 'Bob' } } : {}) },
  start: new Date(T0 - i * 60_000).toISOString(),
  end: new Date(T0 + 86_400_000).toISOString(),
  hours: 24,
  status: 'arrived',
  toGo: 0,
  distance: 300,
  boat: 'imoca',
  cycle: new Date(T0 - (i % 20) * 6 * 3600_000).toISOString(),
  model: i % 3 ? 'gfs' : 'ecmwf-ifs',
  marked: i % 10 === 0,
}));
const all = { scope: 'all' as const, group: 'all', favorites: false, race: '779_1', modelLabel: (id: string) => id, raceName: (id: string) => id };
time('routes list: 2,000 routes, all races', 50, () => listLines(routes, all));
time('routes list: 2,000 routes, this race', 50, () => listLines(routes, { ...all, scope: 'race' }));

const points = Array.from({ length: 2000 }, (_, i) => ({ lat: 46 - i * 0.015, lon: -5 - i * 0.028, t: new Date(T0 + i * 432_000).toISOString() }));
const via = setup.via.map((v, i) => ({ ...v, t: new Date(T0 + (i + 1) * 60 * 3600_000).toISOString(), point: (i + 1) * 150 }));
time('a waypoint placed on an open route of 2,000 points', 500, () => placeWaypoint(setup, { lat: 30, lon: -40 }, { via, points, sameVia: true }, null), 'µs');

const screenLine = points.map((p) => ({ x: (p.lon + 180) * 40, y: (90 - p.lat) * 40 }));
time('a press tested against the route\u2019s line of 2,000 points on the screen', 2000, (i) => nearestOnLine(screenLine, { x: 7000 + (i % 50), y: 2000 }), 'µs');
// each step: the waypoint moved in the setup, and the stale check the router panel makes of it
let dragged: DragSetup = setup;
const drag = new LineDrag(
  {
    setup: () => dragged,
    route: () => ({ via, points, sameVia: true }),
    change: (c) => {
      dragged = { ...dragged, ...c };
      void (setupKey(stored) !== currentKey(dragged as RouteSetup, 'gfs'));
    },
    click: () => {},
  },
  { x: 0, y: 0 },
  { lat: 30, lon: -40 },
);
drag.move({ x: 10, y: 0 }, { lat: 30, lon: -40 });
time('a drag step on the line: the waypoint moved, the stale check', 20000, (i) => drag.move({ x: 10 + (i % 100), y: 0 }, { lat: 30 + (i % 100) * 0.01, lon: -40 }), 'µs');
