// The race map data of a 60-gate race, and the lab host's snapshot with 50 kept routes and a 5 MB
// open answer: a state that did not change, one where only the time moved (copies reused), and a
// first build.
import { raceMapData } from '../src/races/mapdata';
import type { Race, RaceGate } from '../src/races/race';
import { LabRuntime, type HostState } from '../src/lab/host';
import { time } from './timing';

const gates: RaceGate[] = [];
for (let g = 1; g <= 60; g++) {
  const lat = 45 - g * 0.7;
  const lon = -10 - g * 2.5;
  gates.push({ group: g, name: `gate ${g}`, enforced: true, display: g % 3 ? 'gate' : 'buoy', side: g % 2 ? 'port' : 'starboard', from: { lat, lon }, to: { lat: lat + 0.3, lon: lon + 0.2 }, rhumb: g % 4 === 0 });
}
const race: Race = {
  id: 'bench',
  name: 'Bench',
  state: 'running',
  start: { lat: 46, lon: -5, time: '2026-09-27T12:00:00Z' },
  finish: { lat: 2, lon: -170, radiusNm: 3 },
  end: null,
  boats: ['imoca'],
  missing: [],
  waypoints: [],
  gates,
  course: [],
  zones: Array.from({ length: 10 }, (_, i) => ({ name: `z${i}`, points: Array.from({ length: 40 }, (_, k) => ({ lat: 30 + Math.sin(k) * 2, lon: -40 - i * 10 + Math.cos(k) * 2 })) })),
  zonesFrom: 'game',
  zonesUpdated: null,
  courseNm: 0,
  windGrid: null,
};
const when = (ms: number) => new Date(ms).toISOString();
const passed = new Set([1, 2, 3, 10]);
const fc = raceMapData(race, passed, { when });
const points = fc.features.reduce((n, f) => n + (f.geometry.type === 'Point' ? 1 : f.geometry.type === 'LineString' ? f.geometry.coordinates.length : f.geometry.coordinates[0].length), 0);
console.log(`race map data: ${fc.features.length} features, ${points} points, ${(JSON.stringify(fc).length / 1024).toFixed(0)} KiB as GeoJSON`);
time('race map data, 60 gates', 200, () => raceMapData(race, passed, { when }));

// 50 routes of 200 points each and an open answer of about 5 MB.
const route = (i: number) => ({ id: `r${i}`, created: i, name: '', color: '#fff', setup: { via: [], from: { lat: 1, lon: 2 } }, summary: { points: Array.from({ length: 200 }, (_, k) => ({ lat: k, lon: i, t: k * 600 })) } });
const routes = Array.from({ length: 50 }, (_, i) => route(i));
const response = { isochrones: Array.from({ length: 400 }, (_, k) => ({ t: k, points: Array.from({ length: 1000 }, (_, j) => [j * 0.01, k * 0.01]) })) };
console.log(`open answer: ${(JSON.stringify(response).length / 1e6).toFixed(1)} MB as JSON`);
const lab = new LabRuntime({ fetch: async () => new Response(null), importModule: async () => ({}), console, setTime: () => {}, addKeyListener: () => {} });
const host = lab.hostFor('bench');
const base: HostState = { race: { id: 'x', name: 'X' }, boat: { boat: 'imoca' }, routes, openRoute: { id: 'r0', serverId: null, request: { from: 1 }, response, model: 'gfs', cycle: null }, boatOptions: 'lhr', time: 't0', theme: 'dark', units: { speed: 'kt' }, model: 'gfs', cycle: null, mode: 'vr' };
let k = 0;
lab.setState(base);
const t0 = performance.now();
const first = host.state as { openRoute: { response: unknown } };
const t1 = performance.now();
void first.openRoute.response;
const t2 = performance.now();
console.log(`lab snapshot, first build (50 routes): ${(t1 - t0).toFixed(1)} ms; the 5 MB answer's frozen copy, at its first read: ${(t2 - t1).toFixed(0)} ms`);
time('lab snapshot, nothing changed', 2000, () => {
  lab.setState({ ...base, race: { id: 'x', name: 'X' } });
  void host.state;
}, 'µs');
time('lab snapshot, the time moved', 2000, () => {
  lab.setState({ ...base, time: `t${++k}` });
  void host.state;
}, 'µs');
