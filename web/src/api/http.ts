// The one place that calls fetch(). Relative URLs on the page's own origin (the API serves the
// page). Errors are values with the text to show: `ApiError` ("{status} {statusText}", replaced by
// the answer's JSON `error` when it has one) and, for the route calls, `RouteError` (which knows the
// "no longer held" kind and the older-API sentences). An aborted call rejects with `Aborted`, which
// callers drop silently (`isAborted`).

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

// The text to show for a failure of any kind.
export const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export type RouteErrorKind = 'gone' | 'plain';

export class RouteError extends ApiError {
  constructor(
    message: string,
    status: number,
    readonly kind: RouteErrorKind,
  ) {
    super(message, status);
  }
}

export class Aborted extends Error {
  constructor() {
    super('aborted');
  }
}

export const isAborted = (e: unknown) => e instanceof Aborted || (e instanceof DOMException && e.name === 'AbortError');

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

let fetcher: Fetch = (input, init) => fetch(input, init);

// Tests hand in a fake fetch.
export function setFetch(f: Fetch): void {
  fetcher = f;
}

export async function send(url: string, init: RequestInit = {}): Promise<Response> {
  try {
    return await fetcher(url, init);
  } catch (e) {
    if (init.signal?.aborted || isAborted(e)) throw new Aborted();
    throw e instanceof Error ? e : new Error(String(e));
  }
}

// The plain error of a failed answer.
export async function errorOf(r: Response): Promise<ApiError> {
  let message = `${r.status} ${r.statusText}`.trim();
  try {
    const body = JSON.parse(await r.text()) as unknown;
    if (body && typeof body === 'object' && typeof (body as { error?: unknown }).error === 'string' && (body as { error: string }).error) {
      message = (body as { error: string }).error;
    }
  } catch {
    // not JSON: the status line stays
  }
  return new ApiError(message, r.status);
}

export const RESTART = '(./zel dev or ./zel prod)';

export function routeErrorOf(e: ApiError): RouteError {
  if (e.status === 404 && e.message.includes('no longer held')) return new RouteError(e.message, e.status, 'gone');
  const field = /unknown field `([^`]+)`/.exec(e.message);
  if (field) {
    return new RouteError(`this zel-api is older than the page and does not know "${field[1]}": restart it ${RESTART}`, e.status, 'plain');
  }
  if ((e.status === 404 || e.status === 405) && e.message.startsWith(String(e.status))) {
    return new RouteError(`this zel-api is older than the page: restart it ${RESTART}`, e.status, 'plain');
  }
  return new RouteError(e.message, e.status, 'plain');
}

async function readJson<T>(r: Response): Promise<T> {
  return (await r.json()) as T;
}

export async function getJson<T>(url: string, signal?: AbortSignal): Promise<T> {
  const r = await send(url, { signal });
  if (!r.ok) throw await errorOf(r);
  return readJson<T>(r);
}

// `answered` is called as soon as the answer's head is in, before its body is read.
export async function sendJson<T>(method: 'POST' | 'PUT' | 'DELETE', url: string, body?: unknown, signal?: AbortSignal, answered?: () => void): Promise<T> {
  const init: RequestInit = { method, signal };
  if (body !== undefined) {
    init.body = JSON.stringify(body);
    init.headers = { 'Content-Type': 'application/json' };
  }
  const r = await send(url, init);
  answered?.();
  if (!r.ok) throw await errorOf(r);
  const text = await r.text();
  return (text ? JSON.parse(text) : null) as T;
}

// The route calls: the same, with the route error's rules.
export async function routeCall<T>(run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (e) {
    throw e instanceof ApiError ? routeErrorOf(e) : e;
  }
}

// A query string in the order given; undefined and null values are left out.
export function query(pairs: [string, string | number | boolean | null | undefined][]): string {
  const q = new URLSearchParams();
  for (const [k, v] of pairs) if (v !== undefined && v !== null) q.append(k, String(v));
  const s = q.toString();
  return s ? `?${s}` : '';
}

// The model parameter: left out for GFS.
export const modelParam = (model: string | null | undefined) => (model && model !== 'gfs' ? model : undefined);

// Times: ISO 8601 UTC with milliseconds and Z, as the web view writes them.
export const isoTime = (ms: number) => new Date(ms).toISOString();

// Cycles: the ten digits YYYYMMDDHH of the UTC start.
export function cycleText(ms: number): string {
  const t = new Date(ms);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${t.getUTCFullYear()}${two(t.getUTCMonth() + 1)}${two(t.getUTCDate())}${two(t.getUTCHours())}`;
}

// A cycle as the answers give it (an ISO time, a route's `run.cycle`) in the ten digits a request
// takes; the API refuses the ISO form.
export const requestCycle = (text: string) => (/^\d{10}$/.test(text) ? text : cycleText(Date.parse(text)));

export const fixed = (v: number, d: number) => v.toFixed(d);
