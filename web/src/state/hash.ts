// `HashState`: the URL fragment's codec. `encodeHash` writes the view and the route setup as
// search parameters in a fixed key order, each key only when it is not at its default; `decodeHash`
// reads strictly (a value that does not check out is ignored, key by key); `applyHash` turns what
// was read into state, at start and on `hashchange`; `HashWriter` writes the fragment at most once
// a second.
import {
  DEFAULT_BOAT,
  DEFAULT_ROUTER,
  DEFAULT_SETUP,
  canonicalSteps,
  isBoatId,
  isRaceId,
  isSailKey,
  normaliseOptions,
  type BoatConfig,
  type Night,
  type Position,
  type RouteSetup,
  type RouterSettings,
  type Tack,
  type Via,
} from './setup';
import { UNIT_CHOICES, type Units } from './units';
import {
  DEFAULT_ROUTER_VIEW,
  DEFAULT_VIEW,
  FIELD_NAMES,
  isModelId,
  type FieldName,
  type Fps,
  type Glyphs,
  type RouterView,
  type ViewState,
} from './view';

export interface HashInput {
  view: ViewState;
  setup: RouteSetup;
  router: RouterView;
  // While following the game, the start and the departure are the game's fix: not shared.
  startIsGameFix: boolean;
}

// What a fragment held that checked out; absent keys stay absent.
export interface ParsedHash {
  proj?: ViewState['proj'];
  c?: [number, number, number];
  t?: 'now' | number;
  overlay?: { field: FieldName; on: boolean };
  model?: string;
  cmp?: string;
  isobars?: boolean;
  clip?: boolean;
  particles?: boolean;
  graticule?: boolean;
  cities?: boolean;
  countries?: boolean;
  pv?: number;
  pd?: number;
  speed?: number;
  glyphs?: Glyphs;
  buoy?: Position;
  boat?: string;
  opt?: string;
  sail?: string;
  tack?: Tack;
  stam?: number;
  ptws?: number;
  race?: string;
  units?: Partial<Units>;
  fps?: Fps;
  coast?: 'osm' | 'gshhg';
  from?: Position;
  dest?: Position;
  via?: Via[];
  days?: number | 'max';
  dep?: number;
  iso?: RouterView['iso'];
  steps?: string;
  substep?: 60 | 20;
  wstep?: 3 | 1;
  box?: number;
  res?: RouterSettings['resolution'];
  stamina?: boolean; // true: stamina switched off
  destat?: number;
  night?: Night;
  follow?: boolean;
  alt?: boolean;
  best?: boolean;
  projections?: boolean;
}

const UNIT_KEYS: [string, keyof Units][] = [
  ['spd', 'speed'],
  ['dist', 'distance'],
  ['pos', 'position'],
  ['tz', 'time'],
  ['temp', 'temp'],
  ['press', 'pressure'],
];

// ---- writing ----------------------------------------------------------------------------------

function num(v: number, decimals: number): string {
  const s = v.toFixed(decimals);
  return /^-0(\.0+)?$/.test(s) ? s.slice(1) : s;
}

// UTC to the minute: 2026-09-27T21:14Z.
export function minuteText(ms: number): string {
  return new Date(Math.floor(ms / 60000) * 60000).toISOString().slice(0, 16) + 'Z';
}

const pos = (p: Position, d: number) => `${num(p.lon, d)},${num(p.lat, d)}`;
const hhmm = (minutes: number) => `${String(Math.floor(minutes / 60)).padStart(2, '0')}${String(minutes % 60).padStart(2, '0')}`;

export function encodeHash({ view, setup, router, startIsGameFix }: HashInput): string {
  const p: [string, string][] = [];
  const put = (k: string, v: string | null | undefined | false) => {
    if (v !== null && v !== undefined && v !== false) p.push([k, v]);
  };
  put('proj', view.proj);
  put('c', view.center.map((v) => num(v, 2)).join(','));
  put('t', view.time === 'now' ? 'now' : minuteText(view.time));
  put('overlay', !view.overlayOn ? '0' : view.overlay !== 'wind' && view.overlay);
  put('model', view.model !== 'gfs' && view.model);
  put('cmp', view.cmp);
  put('isobars', view.isobars && '1');
  put('clip', view.clip && '1');
  put('particles', !view.particles && '0');
  put('graticule', !view.graticule && '0');
  put('cities', !view.cities && '0');
  put('countries', !view.countries && '0');
  put('pv', view.pv !== DEFAULT_VIEW.pv && num(view.pv, 2));
  put('pd', view.pd !== DEFAULT_VIEW.pd && num(view.pd, 2));
  put('speed', view.speed !== DEFAULT_VIEW.speed && num(view.speed, 2));
  put('glyphs', view.glyphs !== 'off' && view.glyphs);
  put('buoy', view.buoy && pos(view.buoy, 3));
  put('boat', setup.boat);
  put('opt', setup.opt !== DEFAULT_BOAT.opt && (setup.opt === '' ? '-' : setup.opt));
  put('sail', setup.sail !== 'auto' && setup.sail);
  put('tack', setup.tack !== 'auto' && (setup.tack === 'port' ? 'p' : 's'));
  put('stam', setup.stamina !== 100 && String(Math.round(setup.stamina)));
  put('ptws', router.ptws !== null && num(router.ptws, 1));
  put('race', setup.race);
  for (const [key, kind] of UNIT_KEYS) put(key, view.units[kind] !== UNIT_CHOICES[kind][0] && view.units[kind]);
  put('fps', view.fps !== 'max' && view.fps);
  put('coast', view.coast === 'gshhg' && 'gshhg');
  put('from', !startIsGameFix && setup.from && pos(setup.from, 4));
  put('dest', setup.dest && pos(setup.dest, 4));
  put(
    'via',
    setup.via.length > 0 && setup.via.map((v) => (v.gate !== undefined ? `g${v.gate},` : '') + pos(v, 4)).join(','),
  );
  put('days', setup.days !== 5 && String(setup.days));
  put('dep', !startIsGameFix && setup.dep !== null && minuteText(setup.dep));
  put('iso', router.iso !== 'route' && router.iso);
  put('steps', setup.steps !== 'progressive' && setup.steps);
  put('substep', setup.substep === 20 && '20m');
  put('wstep', setup.windStep === 1 && '1');
  put('box', setup.box !== 20 && (setup.box >= 180 ? 'none' : String(setup.box)));
  put('res', setup.resolution !== 'l' && setup.resolution);
  put('stamina', setup.staminaOff && 'off');
  put('destat', setup.destAfter !== null && String(setup.destAfter));
  if (setup.night) {
    put('night', `${hhmm(setup.night.from)}-${hhmm(setup.night.to)}`);
    put('nightn', setup.night.orders !== 0 && String(setup.night.orders));
  }
  put('follow', router.follow && 'game');
  put('alt', router.alt && 'on');
  put('best', router.best && 'on');
  put('projections', router.projections && 'on');
  return new URLSearchParams(p).toString().replace(/%2C/gi, ',').replace(/%3A/gi, ':').replace(/%40/gi, '@');
}

// ---- reading ----------------------------------------------------------------------------------

const finite = (s: string) => (/^\s*$/.test(s) ? NaN : Number(s));

function numbers(text: string, count: number): number[] | null {
  const parts = text.split(',');
  if (parts.length !== count) return null;
  const out = parts.map(finite);
  return out.every(Number.isFinite) ? out : null;
}

function position(text: string): Position | null {
  const n = numbers(text, 2);
  return n && Math.abs(n[1]) <= 90 ? { lon: n[0], lat: n[1] } : null;
}

function intIn(text: string, lo: number, hi: number): number | null {
  if (!/^\d+$/.test(text)) return null;
  const v = Number(text);
  return v >= lo && v <= hi ? v : null;
}

function time(text: string): number | null {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

function positive(text: string): number | null {
  const v = finite(text);
  return Number.isFinite(v) && v > 0 ? v : null;
}

function clock(text: string): number | null {
  const m = /^(\d{2}):?(\d{2})$/.exec(text);
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  return h < 24 && min < 60 ? h * 60 + min : null;
}

function via(text: string): Via[] | null {
  const tokens = text.split(',');
  const out: Via[] = [];
  let i = 0;
  while (i < tokens.length) {
    let gate: number | undefined;
    const g = /^g(\d+)$/.exec(tokens[i]);
    if (g) {
      gate = Number(g[1]);
      i++;
    }
    if (i + 1 >= tokens.length) return null;
    const lon = finite(tokens[i]);
    const lat = finite(tokens[i + 1]);
    if (!Number.isFinite(lon) || !Number.isFinite(lat)) return null;
    i += 2;
    if (Math.abs(lat) > 90) continue;
    out.push(gate === undefined ? { lat, lon } : { lat, lon, gate });
  }
  return out;
}

function substep(text: string): 60 | 20 | null {
  const m = /^(\d+)([mh]?)$/.exec(text);
  if (!m) return null;
  const minutes = Number(m[1]) * (m[2] === 'h' ? 60 : 1);
  return minutes === 60 || minutes === 20 ? minutes : null;
}

export function decodeHash(fragment: string): ParsedHash {
  const q = new URLSearchParams(fragment.replace(/^#/, ''));
  const out: ParsedHash = {};
  const get = (k: string) => q.get(k);
  const flag = (k: string) => {
    const v = get(k);
    return v === null ? undefined : v !== '0';
  };
  const set = <K extends keyof ParsedHash>(k: K, v: ParsedHash[K] | null | undefined) => {
    if (v !== null && v !== undefined) out[k] = v;
  };
  const text = (k: string, ok: (s: string) => boolean) => {
    const v = get(k);
    return v !== null && ok(v) ? v : null;
  };
  const oneOf = <T extends string>(k: string, list: readonly T[]) => text(k, (s) => list.includes(s as T)) as T | null;

  set('proj', oneOf('proj', ['globe', 'mercator'] as const));
  const c = get('c');
  set('c', c === null ? null : (numbers(c, 3) as [number, number, number] | null));
  const t = get('t');
  set('t', t === null ? null : t === 'now' ? 'now' : time(t));
  const overlay = get('overlay');
  // "0" is what the page writes for the overlay switched off, so it must read back.
  if (overlay === '0') out.overlay = { field: 'wind', on: false };
  else if (overlay !== null && FIELD_NAMES.includes(overlay as FieldName)) out.overlay = { field: overlay as FieldName, on: true };
  set('model', text('model', isModelId));
  set('cmp', text('cmp', isModelId));
  for (const k of ['isobars', 'clip', 'particles', 'graticule', 'cities', 'countries', 'alt', 'best', 'projections', 'follow'] as const) {
    set(k, flag(k));
  }
  for (const k of ['pv', 'pd', 'speed'] as const) {
    const v = get(k);
    set(k, v === null ? null : positive(v));
  }
  set('glyphs', oneOf('glyphs', ['barbs', 'arrows', 'off'] as const));
  const buoy = get('buoy');
  set('buoy', buoy === null ? null : position(buoy));
  set('boat', text('boat', isBoatId));
  const opt = get('opt');
  set('opt', opt === null ? null : normaliseOptions(opt));
  set('sail', text('sail', (s) => s === 'auto' || isSailKey(s)));
  const tack = get('tack');
  set('tack', tack === 'p' || tack === 'port' ? 'port' : tack === 's' || tack === 'starboard' ? 'starboard' : tack === 'auto' ? 'auto' : null);
  const stam = get('stam');
  set('stam', stam === null ? null : intIn(stam, 0, 100));
  const ptws = get('ptws');
  if (ptws !== null) {
    const v = finite(ptws);
    if (Number.isFinite(v) && v >= 0 && v <= 70) out.ptws = v;
  }
  set('race', text('race', isRaceId));
  const units: Partial<Units> = {};
  for (const [key, kind] of UNIT_KEYS) {
    const v = oneOf(key, UNIT_CHOICES[kind]);
    if (v !== null) (units as Record<string, string>)[kind] = v;
  }
  if (Object.keys(units).length > 0) out.units = units;
  set('fps', oneOf('fps', ['max', '30', '60'] as const));
  set('coast', oneOf('coast', ['osm', 'gshhg'] as const));
  for (const k of ['from', 'dest'] as const) {
    const v = get(k);
    set(k, v === null ? null : position(v));
  }
  const v = get('via');
  set('via', v === null ? null : via(v));
  const days = get('days');
  set('days', days === 'max' ? 'max' : days === null ? null : intIn(days, 1, 16));
  const dep = get('dep');
  set('dep', dep === null ? null : time(dep));
  set('iso', oneOf('iso', ['route', 'all', 'off'] as const));
  const steps = get('steps');
  set('steps', steps === null ? null : canonicalSteps(steps));
  const sub = get('substep');
  set('substep', sub === null ? null : substep(sub));
  const wstep = get('wstep');
  set('wstep', wstep === '3' ? 3 : wstep === '1' ? 1 : null);
  const box = get('box');
  set('box', box === 'none' ? 180 : box === null ? null : intIn(box, 1, 180));
  set('res', oneOf('res', ['s', 'm', 'l', 'xl'] as const));
  set('stamina', flag('stamina'));
  const destat = get('destat');
  set('destat', destat === null ? null : intIn(destat, 0, 64));
  const night = get('night');
  if (night !== null) {
    const [a, b, extra] = night.split('-');
    const from = a === undefined ? null : clock(a);
    const to = b === undefined ? null : clock(b);
    const n = get('nightn');
    const orders = n === null ? 0 : n === 'any' ? 'any' : intIn(n, 0, 15);
    if (extra === undefined && from !== null && to !== null && from !== to && orders !== null) out.night = { from, to, orders };
  }
  return out;
}

// ---- applying ---------------------------------------------------------------------------------

export interface PageHashState {
  view: ViewState;
  setup: RouteSetup;
  router: RouterView;
}

// What local storage holds for a fragment without a shared setup.
export interface StoredSetup {
  boat: BoatConfig;
  race: string | null;
  router: RouterSettings;
}

export const isSharedSetup = (p: ParsedHash) =>
  p.boat !== undefined || p.opt !== undefined || p.sail !== undefined || p.tack !== undefined || p.stam !== undefined;

function applyView(v: ViewState, p: ParsedHash): ViewState {
  const out = { ...v };
  if (p.proj) out.proj = p.proj;
  if (p.c) out.center = p.c;
  if (p.t !== undefined) out.time = p.t;
  if (p.overlay) {
    out.overlayOn = p.overlay.on;
    if (p.overlay.on) out.overlay = p.overlay.field;
  }
  if (p.model) out.model = p.model;
  for (const k of ['isobars', 'clip', 'particles', 'graticule', 'cities', 'countries', 'pv', 'pd', 'speed', 'glyphs', 'buoy', 'fps', 'coast'] as const) {
    if (p[k] !== undefined) (out as Record<string, unknown>)[k] = p[k];
  }
  if (p.units) out.units = { ...v.units, ...p.units };
  return out;
}

function routerSettings(p: ParsedHash, base: RouterSettings): RouterSettings {
  return {
    steps: p.steps ?? base.steps,
    substep: p.substep ?? base.substep,
    windStep: p.wstep ?? base.windStep,
    box: p.box ?? base.box,
    resolution: p.res ?? base.resolution,
    staminaOff: p.stamina ?? base.staminaOff,
    night: p.night ?? base.night,
  };
}

// At start `current` holds the defaults (with the stored model and units); on `hashchange` it is the
// page's state, to which the keys present are applied.
export function applyHash(p: ParsedHash, current: PageHashState, stored: StoredSetup, change: boolean): PageHashState {
  const shared = isSharedSetup(p);
  const view = applyView(current.view, p);
  const base = change ? current.setup : DEFAULT_SETUP;
  const baseRouter = change ? current.router : DEFAULT_ROUTER_VIEW;
  const boat: BoatConfig = shared
    ? { boat: p.boat ?? DEFAULT_BOAT.boat, opt: p.opt ?? DEFAULT_BOAT.opt, sail: p.sail ?? DEFAULT_BOAT.sail, tack: p.tack ?? DEFAULT_BOAT.tack, stamina: p.stam ?? DEFAULT_BOAT.stamina }
    : change
      ? { boat: base.boat, opt: base.opt, sail: base.sail, tack: base.tack, stamina: base.stamina }
      : stored.boat;
  const race = shared ? (p.race ?? null) : (p.race ?? (change ? base.race : stored.race));
  // A shared setup resets what it does not say to the defaults; otherwise what it does not say stays.
  const settingsBase = shared ? DEFAULT_ROUTER : change ? base : stored.router;
  const settings = routerSettings(p, settingsBase);
  const reset = shared && change;
  const setup: RouteSetup = {
    ...base,
    ...boat,
    ...settings,
    race,
    from: p.from ?? base.from,
    dest: p.dest ?? base.dest,
    via: p.via ?? (reset ? [] : base.via),
    destAfter: p.destat ?? (reset ? null : base.destAfter),
    days: p.days ?? base.days,
    dep: p.dep ?? (reset ? null : base.dep),
  };
  const router: RouterView = {
    iso: p.iso ?? baseRouter.iso,
    best: p.best ?? baseRouter.best,
    ptws: p.ptws ?? baseRouter.ptws,
    alt: p.alt ?? (reset ? false : baseRouter.alt),
    projections: p.projections ?? (reset ? false : baseRouter.projections),
    follow: p.follow ?? (reset ? false : baseRouter.follow),
  };
  if (p.cmp !== undefined) view.cmp = p.cmp;
  else if (reset) view.cmp = null;
  return { view, setup, router };
}

// ---- writing the fragment ---------------------------------------------------------------------

export interface HashTarget {
  current(): string; // the fragment without "#"
  replace(text: string): void;
  remember(text: string): void; // kept for the next start (zel.hash)
}

// Writes at most once per second: a change within the second waits for its rest, and the latest
// text wins. `flush` writes a pending text at once (the page being hidden).
export class HashWriter {
  private last = -Infinity;
  private pending: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly target: HashTarget,
    private readonly now: () => number = () => Date.now(),
  ) {}

  schedule(text: string): void {
    if (this.timer === null && text === this.target.current()) return;
    this.pending = text;
    const wait = this.last + 1000 - this.now();
    if (wait <= 0) this.flush();
    else if (this.timer === null) this.timer = setTimeout(() => this.flush(), wait);
  }

  flush(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const text = this.pending;
    this.pending = null;
    if (text === null) return;
    this.last = this.now();
    if (text !== this.target.current()) this.target.replace(text);
    this.target.remember(text);
  }

  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

// The stored fragment to put back when the address has none: its time follows the clock again.
export function restoredFragment(stored: string | null): string | null {
  if (!stored || !stored.startsWith('#')) return null;
  const q = new URLSearchParams(stored.slice(1));
  if (q.has('t')) q.set('t', 'now');
  return new URLSearchParams(q).toString().replace(/%2C/gi, ',').replace(/%3A/gi, ':').replace(/%40/gi, '@');
}
