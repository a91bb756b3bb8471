// The router's hot paths: thinning the fronts of a 10-day answer and keeping them along the route, the map data of a 10-day answer (240 fronts of 2,000 points, a route of
// 2,000 points), one live poll's handling, the workbook and GeoJSON of 2,000 points, and writing a
// 5 MB answer to IndexedDB (fake-indexeddb under Node: a floor for the browser's own cost).
import 'fake-indexeddb/auto';
import { isochroneFeatures, routeFeatures } from '../src/route/map/draw';
import { geojson, xlsx } from '../src/route/files/exports';
import { newLive, takeLive } from '../src/route/search/live';
import { alongTheRoute, pointTimes, thinIsochrones } from '../src/route/search/display';
import { otherBoats } from '../src/route/map/marks';
import { recordOf, saveRoute } from '../src/route/kept/records';
import { DEFAULT_SETUP } from '../src/state/setup';
import type { RouteAnswer, RoutePoint } from '../src/route/search/answer';
import type { Isochrone } from '../src/state/routing';
import { time } from './timing';


const T0 = Date.parse('2026-09-29T12:00:00Z');
const front = (k: number, n = 2000): Isochrone => ({
  t: new Date(T0 + k * 3600_000).toISOString(),
  hours: k,
  lines: [Array.from({ length: n }, (_, i) => [-5 - k * 0.2 * Math.cos((i / n) * Math.PI - Math.PI / 2), 46 + k * 0.2 * Math.sin((i / n) * Math.PI - Math.PI / 2)] as [number, number])],
});
const points: RoutePoint[] = Array.from({ length: 2000 }, (_, i) => ({ t: new Date(T0 + i * 432_000).toISOString(), lat: 46 - i * 0.004, lon: -5 - i * 0.01, heading: 250, twa: -110 + (i % 7), steer: 'twa', tack: 'port', sail: 1 + (Math.floor(i / 300) % 7), speed: 12.3, foils: 0.5, twd: 320, tws: 15.2, maneuvers: i % 300 === 0 ? ['sailChange'] : [], charged: 0, penalty: 0, stamina: 97.5 }));
const fronts = Array.from({ length: 240 }, (_, k) => front(k + 1));
const answer = { id: 'b', status: 'arrived', start: points[0].t, end: points[1999].t, hours: 240, toGo: 0, from: {}, to: { lat: 0, lon: 0 }, via: [], boat: 'imoca', options: 'lhrfpwmjca', run: { model: 'gfs', cycle: '2026-09-29T06:00:00Z' }, summary: { distance: 3000 }, points, isochrones: fronts } as unknown as RouteAnswer;

time('thinning 240 fronts of 2,000 points', 20, () => thinIsochrones(fronts, { lat: 46, lon: -5 }));
const thin = thinIsochrones(fronts, { lat: 46, lon: -5 });
const times = pointTimes(answer);
time('the thinned fronts kept along the route', 5, () => alongTheRoute(thin, answer, times));
time('map data: 240 isochrones of 2,000 points (first time)', 5, () => isochroneFeatures(fronts.map((f) => ({ ...f }))));
time('map data: the same isochrones again (made once)', 20, () => isochroneFeatures(fronts));
time('map data: a route of 2,000 points split by sail', 50, () => routeFeatures(answer, '#fff'));
let live = takeLive(newLive('#fff'), { search: 1, from: 0, isochrones: fronts.slice(0, 100), path: [], hours: 100, toGo: 500, phase: 'route' });
isochroneFeatures(live.isochrones);
time('one live poll: 2 fronts appended to 100 and the map data made', 50, (i) => {
  live = takeLive(live, { search: 1, from: live.isochrones.length, isochrones: [front(101 + i), front(102 + i)], path: [], hours: 100, toGo: 500, phase: 'route' });
  isochroneFeatures(live.isochrones);
});
time('the workbook of 2,000 points', 20, () => xlsx(answer));
time('the GeoJSON of 2,000 points', 20, () => geojson({ answer, name: '', modelLabel: 'GFS', now: T0 }));
// 50 other drawn routes of 2,000 points each: their boats at one shown time, as the map asks at
// every step of the time; the first ask reads each route's point times once.
const others = Array.from({ length: 50 }, (_, k) => ({ ...answer, id: `r${k}`, points: points.map((p) => ({ ...p })) }));
const byId = new Map(others.map((a) => [a.id, a]));
const routing = { drawn: others.map((a) => a.id), open: null, routes: others.map((a) => ({ id: a.id, color: '#4cc9f0', setup: { race: null } })) } as unknown as Parameters<typeof otherBoats>[0];
let shown = T0;
const c0 = performance.now();
otherBoats(routing, null, (id) => byId.get(id), shown);
console.log(`the other boats of 50 routes of 2,000 points, first time (their times read): ${(performance.now() - c0).toFixed(2)} ms`);
time("the other boats of 50 routes of 2,000 points at a shown time", 200, () => otherBoats(routing, null, (id) => byId.get(id), (shown += 60_000)), 'µs');
const json = JSON.stringify(answer);
console.log(`a 10-day answer of 240 fronts × 2,000 points: ${(json.length / 1e6).toFixed(1)} MB of JSON`);
const big = { ...answer, isochrones: fronts.slice(0, 60) };
const bigSize = JSON.stringify(big).length;
const record = recordOf(big, { ...DEFAULT_SETUP, from: { lat: 46, lon: -5 }, dest: { lat: 40, lon: -25 } }, 'gfs', '#fff', T0)!;
const t0 = performance.now();
await saveRoute(record, big);
console.log(`IndexedDB write of a ${(bigSize / 1e6).toFixed(1)} MB answer (fake-indexeddb): ${(performance.now() - t0).toFixed(1)} ms`);
