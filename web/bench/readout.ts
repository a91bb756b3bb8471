// The reading tools' hot paths: one readout reading with an API that answers at once (the page's
// own work between the answers: inputs, state updates, the game's wind), the inputs' check that
// runs at every store change (every frame while playing), the weather table's 500 rows along a
// route with their key, and the table's render of 161 leads.
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { page } from '../src/state/page';
import { DEFAULT_VIEW } from '../src/state/view';
import { readout } from '../src/readout/state';
import { inputsKey, readNow, readoutInputs, type ReadoutApi } from '../src/readout/request';
import { rowsKey, tableRows } from '../src/readout/table';
import { weatherTable } from '../src/readout/weather';
import { WeatherTable } from '../src/readout/WeatherTable';
import { stateAt } from '../src/route/search/display';
import type { RoutePoint } from '../src/route/search/answer';
import type { WindReadout, WeatherPoint } from '../src/api/types';
import { time } from './timing';

const T0 = Date.parse('2026-09-29T00:00:00Z');
const wind: WindReadout = { lat: 45, lon: -10, time: '2026-09-29T12:00:00Z', leadHours: 12, speedKt: 14, direction: 250, mslHpa: 1012, cloudPct: 40, rainMmH: 0.2, tempC: 17, snow: 0, model: 'gfs', cycle: '2026-09-29T00:00:00Z', run: null, blend: null };
const speed = { name: 'IMOCA 60', legacy: false, top: { speed: 20, twa: 110, sail: 7 }, bestVmg: { upwind: { vmg: 9, twa: 42, sail: 1 }, downwind: { vmg: 14, twa: 150, sail: 2 } }, penalties: { tack: { seconds: 180 }, gybe: { seconds: 200 }, sailChange: { seconds: 240 } }, stamina: 100 };
const api: ReadoutApi = { wind: () => Promise.resolve(wind), speed: () => Promise.resolve(speed) };
page.update({
  mode: 'vr',
  boats: { boats: [{ id: 'imoca', name: 'IMOCA 60', status: 'current' }], options: [], sails: [], gameRules: {} },
  gameBoat: { on: true, boat: { lat: 45, lon: -10, heading: 200, twa: -50, tws: 14, calcTime: '2026-09-29T12:00:00Z' } },
  view: { ...DEFAULT_VIEW, time: T0 + 12 * 3600_000, buoy: { lat: 45, lon: -10 }, cmp: null },
});
const samples: number[] = [];
for (let i = 0; i < 220; i++) {
  const t0 = performance.now();
  await readNow(new AbortController().signal, api);
  if (i >= 20) samples.push(performance.now() - t0);
}
samples.sort((a, b) => a - b);
console.log(`readout reading, answers at once (wind then boat): median ${(samples[100] * 1000).toFixed(0)} µs, p90 ${(samples[180] * 1000).toFixed(0)} µs`);
time('readout inputs check at a store change', 20000, () => inputsKey(readoutInputs(page.getState(), readout.getState())), 'µs');

const points = Array.from({ length: 2000 }, (_, i) => ({ t: new Date(T0 + i * 432_000).toISOString(), lat: 46 - i * 0.004, lon: -5 - i * 0.01, heading: 250, twa: -110, steer: 'twa', tack: 'port', sail: 1, speed: 12, foils: 0, twd: 320, tws: 15, maneuvers: [], charged: 0, penalty: 0, stamina: 100 })) as unknown as RoutePoint[];
const times = points.map((p) => Date.parse(p.t));
const leads = Array.from({ length: 600 }, (_, i) => i * 0.4);
const run = { cycle: T0, leads };
time('weather table rows along a 2,000-point route (500 rows) and their key', 200, () => rowsKey(tableRows({ kind: 'route', start: times[0], end: times[1999], at: (t) => stateAt(points, times, t) }, run, null), []));

const rows = tableRows({ kind: 'point', lat: 45, lon: -10 }, { cycle: T0, leads: Array.from({ length: 161 }, (_, i) => (i <= 120 ? i : 120 + (i - 120) * 3)) }, null);
const values: WeatherPoint[] = rows.map((r) => ({ time: new Date(r.time).toISOString(), leadHours: 0, speedKt: 14, direction: 250, mslHpa: 1012, cloudPct: 40, rainMmH: 0.2, tempC: 17, snow: 0 }));
weatherTable.update({ source: 'buoy', rows, values, cmp: null, reading: false, error: null, outside: null });
time('weather table render, 161 leads (HTML markup)', 100, () => renderToStaticMarkup(createElement(WeatherTable)));
