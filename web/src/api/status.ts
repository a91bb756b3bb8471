// Status and weather calls: fetch status, downloads, runs, frames, the wind readout, grids (images
// and values), weather at points and pressure centres.
import { ApiError, errorOf, getJson, isoTime, cycleText, modelParam, query, send, sendJson } from './http';
import { decodeZelg, type GridValues } from './zelg';
import {
  EMPTY_FETCH,
  type DownloadsAnswer,
  type FetchStatus,
  type Frame,
  type GridHeader,
  type PressureCentre,
  type RunsAnswer,
  type WeatherPoint,
  type WindReadout,
} from './types';

// A non-2xx answer gives the empty status; a network failure rejects (the poll keeps the last).
export async function getFetchStatus(signal?: AbortSignal): Promise<FetchStatus> {
  const r = await send('/api/fetch', { signal });
  if (!r.ok) return EMPTY_FETCH;
  const j = (await r.json()) as Partial<FetchStatus>;
  return { passes: j.passes ?? [], errors: j.errors ?? [], land: j.land ?? null, landPending: j.landPending ?? false };
}

// null: an API without this endpoint (404).
export async function getDownloads(signal?: AbortSignal): Promise<DownloadsAnswer | null> {
  const r = await send('/api/downloads', { signal });
  if (r.status === 404) return null;
  if (!r.ok) throw new ApiError(`${r.status} ${r.statusText}`.trim(), r.status);
  return (await r.json()) as DownloadsAnswer;
}

export async function getRuns(model: string, signal?: AbortSignal): Promise<RunsAnswer> {
  const a = await getJson<RunsAnswer>(`/api/runs${query([['model', modelParam(model)]])}`, signal);
  return { ...a, gameBlendHours: a.gameBlendHours ?? 3, loaded: a.loaded ?? [], models: a.models ?? [], available: a.available ?? [] };
}

// A failure reads as no frames.
export async function getFrames(from: number, to: number, model: string, windStep: 3 | 1, signal?: AbortSignal): Promise<Frame[]> {
  const q = query([
    ['from', isoTime(from)],
    ['to', isoTime(to)],
    ['model', modelParam(model)],
    ['step', windStep === 1 ? 1 : undefined],
  ]);
  try {
    return (await getJson<{ frames?: Frame[] }>(`/api/frames${q}`, signal)).frames ?? [];
  } catch (e) {
    if (signal?.aborted) throw e;
    return [];
  }
}

export interface WindQuery {
  lat: number;
  lon: number;
  time: number;
  model: string;
  cycle?: number; // only for a compared model's run
  game?: boolean;
  windStep?: 3 | 1;
}

export function getWind(w: WindQuery, signal?: AbortSignal): Promise<WindReadout> {
  const q = query([
    ['lat', w.lat.toFixed(5)],
    ['lon', w.lon.toFixed(5)],
    ['time', isoTime(w.time)],
    ['model', modelParam(w.model)],
    ['cycle', w.cycle === undefined ? undefined : cycleText(w.cycle)],
    ['wind', w.game ? 'game' : undefined],
    ['step', w.game && w.windStep === 1 ? 1 : undefined],
  ]);
  return getJson<WindReadout>(`/api/wind${q}`, signal);
}

export interface GridQuery {
  cycle: number;
  lead: number;
  model: string;
  variable: string; // "wind", "pressure", "clouds", "rain", "temp", "wind-diff"
  cmp?: string;
  blend?: { cycle: number; lead: number; share: number };
}

function gridLabel(g: GridQuery): string {
  const base = `grid ${g.variable} ${cycleText(g.cycle)} +${g.lead} h`;
  return g.model === 'gfs' ? base : `${base} of ${g.model}`;
}

export interface GridImage {
  header: GridHeader;
  image: ImageBitmap;
}

export async function getGridImage(g: GridQuery, signal?: AbortSignal): Promise<GridImage> {
  const q = query([
    ['cycle', cycleText(g.cycle)],
    ['lead', g.lead],
    ['format', 'png'],
    ['model', modelParam(g.model)],
    ['var', g.variable === 'wind' ? undefined : g.variable],
    ['cmp', g.cmp],
    ['blend_cycle', g.blend ? cycleText(g.blend.cycle) : undefined],
    ['blend_lead', g.blend?.lead],
    ['blend_share', g.blend?.share],
  ]);
  const r = await send(`/api/grid${q}`, { signal });
  if (!r.ok) throw new ApiError(`${gridLabel(g)}: ${r.status}`, r.status);
  const text = r.headers.get('X-ZEL-Grid');
  if (!text) throw new ApiError('grid response without X-ZEL-Grid header', r.status);
  const header = JSON.parse(text) as GridHeader;
  const image = await createImageBitmap(await r.blob(), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  return { header, image };
}

export async function getGridValues(g: Omit<GridQuery, 'cmp' | 'blend'>, signal?: AbortSignal): Promise<GridValues> {
  const q = query([
    ['cycle', cycleText(g.cycle)],
    ['lead', g.lead],
    ['var', g.variable],
    ['format', 'i16'],
    ['model', modelParam(g.model)],
  ]);
  const r = await send(`/api/grid${q}`, { signal });
  if (!r.ok) throw new ApiError(`${gridLabel(g)}: ${r.status}`, r.status);
  return decodeZelg(await r.arrayBuffer(), g.variable);
}

export interface WeatherQuery {
  model: string;
  cycle?: number;
  game?: boolean;
  windStep?: 3 | 1;
  points: { time: number; lat: number; lon: number }[];
}

export interface WeatherAnswer {
  points: WeatherPoint[];
  model: string;
  cycle: string;
  run: unknown;
}

export function postWeather(w: WeatherQuery, signal?: AbortSignal): Promise<WeatherAnswer> {
  const body: Record<string, unknown> = {};
  if (modelParam(w.model)) body.model = w.model;
  if (w.cycle !== undefined) body.cycle = cycleText(w.cycle);
  if (w.game) {
    body.wind = 'game';
    if (w.windStep === 1) body.windStep = 1;
  }
  body.points = w.points.map((p) => ({ time: isoTime(p.time), lat: p.lat, lon: p.lon }));
  return sendJson<WeatherAnswer>('POST', '/api/weather', body, signal);
}

export async function getPressureCentres(cycle: number, lead: number, model: string, signal?: AbortSignal): Promise<PressureCentre[]> {
  const q = query([
    ['cycle', cycleText(cycle)],
    ['lead', lead],
    ['model', modelParam(model)],
  ]);
  return (await getJson<{ centres?: PressureCentre[] }>(`/api/pressure/centres${q}`, signal)).centres ?? [];
}

export { errorOf };
