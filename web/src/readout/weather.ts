// The weather table's state and requests: the rows of the source in use, posted 250 ms after they
// change (the compared model's run in parallel); rows outside the coverage stay blank.
import { postWeather } from '../api/status';
import { isAborted, messageOf } from '../api/http';
import type { WeatherPoint } from '../api/types';
import { page, type PageState, shownSideTab } from '../state/page';
import { createStore } from '../state/store';
import { t } from '../state/messages';
import { coverageOf, modelInfo, ms, shownRun } from '../state/runs';
import { openRoute } from '../state/registries';
import { readout } from './state';
import { rowsKey, tableRows, type TablePlace, type TableRow } from './table';
import { Debounced } from '../api/schedule';
import { outsideNote } from './wind';

export type TableSource = 'buoy' | 'route' | 'boat' | 'noBoat' | null;

export interface TableState {
  source: TableSource;
  rows: TableRow[];
  values: (WeatherPoint | null)[] | null;
  cmp: { name: string; values: (WeatherPoint | null)[] | null; error: string | null } | null;
  reading: boolean;
  error: string | null;
  outside: string | null; // the model's out-of-area note for the blank rows
}

export const weatherTable = createStore<TableState>({ source: null, rows: [], values: null, cmp: null, reading: false, error: null, outside: null });

// Where the table reads: the route's boat when the readout follows it, else the buoy, else in
// the game mode the open route or the boat's start.
export function tablePlace(s: PageState, follows: boolean): { source: TableSource; place: TablePlace | null } {
  const route = (): TablePlace | null => {
    const r = openRoute.of(s);
    return r && r.points > 0 ? { kind: 'route', start: r.start, end: r.end, at: r.at } : null;
  };
  const boat = (): { source: TableSource; place: TablePlace | null } => {
    const r = route();
    if (r) return { source: 'route', place: r };
    if (s.setup.from) return { source: 'boat', place: { kind: 'point', ...s.setup.from } };
    return { source: 'noBoat', place: null };
  };
  const game = s.mode === 'vr';
  if (game && follows) return boat();
  if (s.view.buoy) return { source: 'buoy', place: { kind: 'point', ...s.view.buoy } };
  if (game) return boat();
  return { source: null, place: null };
}

const runLeads = (s: PageState) => {
  const run = shownRun(s.runs);
  return run && run.leads.length ? { cycle: ms(run.cycle), leads: run.leads } : null;
};

export function startWeatherTable(post: typeof postWeather = postWeather): () => void {
  let key = '';
  const request = new Debounced(async (signal) => {
    const s = page.getState();
    const { rows } = weatherTable.getState();
    const run = shownRun(s.runs);
    const asked = rows.map((r, i) => ({ r, i })).filter((x) => x.r.inside);
    if (!run || asked.length === 0) {
      weatherTable.update({ values: rows.map(() => null), cmp: null, reading: false, error: null });
      return;
    }
    weatherTable.update({ reading: true });
    const points = asked.map((x) => ({ time: x.r.time, lat: x.r.lat, lon: x.r.lon }));
    const spread = (got: WeatherPoint[]) => {
      const out: (WeatherPoint | null)[] = rows.map(() => null);
      asked.forEach((x, k) => (out[x.i] = got[k] ?? null));
      return out;
    };
    const cmpModel = s.view.cmp && s.view.cmp !== s.view.model ? s.view.cmp : null;
    const cmpRun = cmpModel ? shownRun(s.cmpRuns) : null;
    const game = s.mode === 'vr';
    const [a, b] = await Promise.allSettled([
      post({ model: s.view.model, cycle: ms(run.cycle), game, windStep: s.setup.windStep, points }, signal),
      cmpModel ? post({ model: cmpModel, cycle: cmpRun ? ms(cmpRun.cycle) : undefined, points }, signal) : Promise.resolve(null),
    ]);
    if (signal.aborted) return;
    const cmpName = cmpModel ? (modelInfo(s.runs, cmpModel)?.label ?? cmpModel) : '';
    const cmp = cmpModel ? (b.status === 'fulfilled' && b.value ? { name: cmpName, values: spread(b.value.points), error: null } : { name: cmpName, values: null, error: b.status === 'rejected' && !isAborted(b.reason) ? `${cmpName}: ${messageOf(b.reason)}` : null }) : null;
    if (a.status === 'rejected') {
      if (isAborted(a.reason)) return;
      const message = messageOf(a.reason);
      const label = modelInfo(s.runs, s.view.model)?.label ?? s.view.model;
      const note = outsideNote(message, label, coverageOf(s.runs, s.view.model) !== null, t);
      weatherTable.update({ values: rows.map(() => null), cmp, reading: false, error: note ? null : message, outside: note });
      return;
    }
    weatherTable.update({ values: spread(a.value.points), cmp, reading: false, error: null });
  }, 250);
  let seen: unknown[] = [];
  const check = () => {
    const s = page.getState();
    // Only the parts the rows depend on; the displayed time moving is not one of them.
    const shown = shownSideTab(s) === 'weather';
    const parts = [shown, s.runs, s.cmpRuns, s.view.buoy, s.view.model, s.view.cmp, s.routing.open, s.routing.drawn, s.setup.from, s.setup.windStep, s.mode, readout.getState().follows];
    if (parts.every((p, i) => p === seen[i])) return;
    seen = parts;
    // Up to 500 rows are asked: only for a table someone sees. Shown again, it asks only when its
    // rows changed meanwhile.
    if (!shown) return;
    const { source, place } = tablePlace(s, readout.getState().follows);
    const coverage = coverageOf(s.runs, s.view.model);
    const rows = tableRows(place, runLeads(s), coverage);
    const label = modelInfo(s.runs, s.view.model)?.label ?? s.view.model;
    const next = rowsKey(rows, [source, s.view.model, shownRun(s.runs)?.cycle, s.view.cmp, shownRun(s.cmpRuns)?.cycle, s.setup.windStep, s.mode]);
    if (next === key) return;
    key = next;
    const outside = coverage && rows.some((r) => !r.inside) ? outsideNote('outside ', label, true, t) : null;
    weatherTable.update({ source, rows, values: null, cmp: null, error: null, outside });
    if (rows.length) request.schedule();
    else request.stop();
  };
  const stops = [page.subscribe(check), readout.subscribe(check)];
  check();
  return () => {
    request.stop();
    for (const s of stops) s();
  };
}
