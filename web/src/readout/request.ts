// The readout's requests: the wind at the place and displayed time (and the compared model's, in
// parallel), then the chosen boat's speeds at that wind. The previous boat answer stays, marked
// stale, until the new one arrives.
import { getWind, type WindQuery } from '../api/status';
import { getSpeed } from '../api/boats';
import { isAborted, messageOf } from '../api/http';
import type { WindReadout } from '../api/types';
import { page, type PageState } from '../state/page';
import { t } from '../state/messages';
import { displayTime } from '../state/clock';
import { modelInfo, shownRun, ms } from '../state/runs';
import { routeBoat } from '../boat/chart';
import { readout, type ReadoutState, type Source, type SpeedAnswer } from './state';
import { gameWindAt, outsideNote } from './wind';

export interface ReadoutInputs {
  source: Source | null;
  place: { lat: number; lon: number } | null;
  time: number;
  model: string;
  game: boolean;
  windStep: 3 | 1;
  cmp: { model: string; cycle: number | undefined } | null;
  boat: { id: string; options: string; stamina: number } | null;
}

// The place read: the route's boat (game mode, followed, with an open route or a start), else the
// buoy, else the pointer.
export function readoutPlace(s: PageState, r: Pick<ReadoutState, 'follows' | 'pointer'>): { source: Source; place: { lat: number; lon: number } } | null {
  if (s.mode === 'vr' && r.follows) {
    const b = routeBoat(s);
    if (b) return { source: 'boat', place: { lat: b.lat, lon: b.lon } };
    if (s.routing.open === null && s.setup.from) return { source: 'boat', place: s.setup.from };
  }
  if (s.view.buoy) return { source: 'buoy', place: s.view.buoy };
  if (r.pointer) return { source: 'pointer', place: r.pointer };
  return null;
}

// The chosen boat's speeds are read with the wind in the game mode, for a boat the rules know.
export const readsBoat = (s: PageState) => s.mode === 'vr' && !!s.boats?.boats.some((b) => b.id === s.setup.boat);

export function readoutInputs(s: PageState, r: Pick<ReadoutState, 'follows' | 'pointer'>): ReadoutInputs {
  const at = readoutPlace(s, r);
  const game = s.mode === 'vr';
  const cmp = s.view.cmp && s.view.cmp !== s.view.model ? { model: s.view.cmp, cycle: ((c) => (Number.isFinite(c) ? c : undefined))(ms(shownRun(s.cmpRuns)?.cycle)) } : null;
  return {
    source: at?.source ?? null,
    place: at?.place ?? null,
    time: displayTime(s),
    model: s.view.model,
    game,
    windStep: s.setup.windStep,
    cmp,
    boat: readsBoat(s) ? { id: s.setup.boat, options: s.setup.opt, stamina: s.setup.staminaOff ? 100 : s.setup.stamina } : null,
  };
}

// A text of the inputs: a request is scheduled whenever it changes.
export const inputsKey = (i: ReadoutInputs) =>
  JSON.stringify([i.place && [i.place.lat.toFixed(5), i.place.lon.toFixed(5)], i.time, i.model, i.game, i.windStep, i.cmp, i.boat]);

export interface ReadoutApi {
  wind: (q: WindQuery, signal: AbortSignal) => Promise<WindReadout>;
  speed: (id: string, q: { tws: number; options: string; stamina: number }, signal: AbortSignal) => Promise<SpeedAnswer>;
}

export const API: ReadoutApi = { wind: getWind, speed: (id, q, signal) => getSpeed(id, q, signal) as Promise<SpeedAnswer> };

const labelOf = (s: PageState, model: string) => modelInfo(s.runs, model)?.label ?? model.toUpperCase();
const regional = (s: PageState, model: string) => (modelInfo(s.runs, model)?.coverage ?? null) !== null;

// One reading, with the latest inputs.
export async function readNow(signal: AbortSignal, api: ReadoutApi = API): Promise<void> {
  const s = page.getState();
  const inp = readoutInputs(s, readout.getState());
  const name = labelOf(s, inp.model);
  if (!inp.place) {
    readout.update({ source: null, lat: null, lon: null, wind: null, note: null, error: null, reading: false, cmp: null, game: null, name });
    return;
  }
  const { lat, lon } = inp.place;
  readout.update((r) => ({ source: inp.source, lat, lon, time: inp.time, name, reading: true, boatStale: r.boat !== null }));
  const main = api.wind({ lat, lon, time: inp.time, model: inp.model, game: inp.game, windStep: inp.windStep }, signal);
  const cmp = inp.cmp ? api.wind({ lat, lon, time: inp.time, model: inp.cmp.model, cycle: inp.cmp.cycle }, signal) : Promise.resolve(null);
  const [a, b] = await Promise.allSettled([main, cmp]);
  if (signal.aborted) return;
  const failure = (e: unknown, model: string) => {
    const message = messageOf(e);
    const note = outsideNote(message, labelOf(s, model), regional(s, model), t);
    return note ? { note, error: null } : { note: null, error: message };
  };
  const wind = a.status === 'fulfilled' ? a.value : null;
  const mainState = a.status === 'fulfilled' ? { note: null, error: null } : isAborted(a.reason) ? null : failure(a.reason, inp.model);
  if (!mainState) return;
  const cmpState = inp.cmp ? { name: labelOf(s, inp.cmp.model), wind: b.status === 'fulfilled' ? b.value : null, ...(b.status === 'rejected' ? failure(b.reason, inp.cmp.model) : { note: null, error: null }) } : null;
  const gameBoat = s.gameBoat?.on ? s.gameBoat.boat : null;
  readout.update({ wind, ...mainState, cmp: cmpState, game: gameWindAt(gameBoat, inp.place, inp.time), reading: false });
  if (!inp.boat) {
    readout.update({ boat: null, boatStale: false, boatError: null });
    return;
  }
  if (!wind) return;
  try {
    const boat = await api.speed(inp.boat.id, { tws: wind.speedKt, options: inp.boat.options, stamina: inp.boat.stamina }, signal);
    if (!signal.aborted) readout.update({ boat, boatStale: false, boatError: null });
  } catch (e) {
    if (!signal.aborted && !isAborted(e)) readout.update({ boatError: messageOf(e), boatStale: false });
  }
}
