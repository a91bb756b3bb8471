// Local storage through guards. Every key is read through a check: a missing, unreadable or invalid
// value gives the default; booleans are stored "1" and "0"; older keys and values are read where
// the new ones are absent. Storage that cannot be written (private mode, full, disabled) is ignored.
import { DEFAULT_BOAT, DEFAULT_ROUTER, canonicalSteps, isBoatId, isRaceId, isSailKey, normaliseOptions, type BoatConfig, type Night, type RouterSettings } from './setup';
import { readUnits, type Units } from './units';
import { isModelId, type Fps } from './view';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

let backing: KeyValueStore | null | undefined;

function storage(): KeyValueStore | null {
  if (backing === undefined) {
    try {
      backing = typeof localStorage === 'undefined' ? null : localStorage;
    } catch {
      backing = null;
    }
  }
  return backing;
}

// Tests hand in their own store (or null for a browser without one).
export function setStorage(s: KeyValueStore | null): void {
  backing = s;
}

export function readRaw(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeRaw(key: string, value: string | null): void {
  try {
    const s = storage();
    if (!s) return;
    if (value === null) s.removeItem(key);
    else s.setItem(key, value);
  } catch {
    // Unwritable storage: the value lives for this page only.
  }
}

// Session storage: what holds for the window's life (inside the application, the program's run)
// and across its reloads, and no longer.
let sessionBacking: KeyValueStore | null | undefined;

function sessionStore(): KeyValueStore | null {
  if (sessionBacking === undefined) {
    try {
      sessionBacking = typeof sessionStorage === 'undefined' ? null : sessionStorage;
    } catch {
      sessionBacking = null;
    }
  }
  return sessionBacking;
}

export function setSessionStorage(s: KeyValueStore | null): void {
  sessionBacking = s;
}

export function readSession(key: string): string | null {
  try {
    return sessionStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeSession(key: string, value: string): void {
  try {
    sessionStore()?.setItem(key, value);
  } catch {
    // Unwritable storage: the value lives for this page only.
  }
}

export function readChoice<T extends string>(key: string, choices: readonly T[], fallback: T): T {
  const v = readRaw(key);
  return v !== null && (choices as readonly string[]).includes(v) ? (v as T) : fallback;
}

export function readBool(key: string, fallback: boolean): boolean {
  const v = readRaw(key);
  return v === '1' ? true : v === '0' ? false : fallback;
}

export function writeBool(key: string, v: boolean): void {
  writeRaw(key, v ? '1' : '0');
}

export function readJson<T>(key: string, check: (v: unknown) => T | null, fallback: T): T {
  const v = readRaw(key);
  if (v === null) return fallback;
  try {
    return check(JSON.parse(v)) ?? fallback;
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, v: unknown): void {
  writeRaw(key, JSON.stringify(v));
}

export function readNumber(key: string, lo: number, hi: number, fallback: number): number {
  const v = readRaw(key);
  const n = v === null || v.trim() === '' ? NaN : Number(v);
  return Number.isFinite(n) && n >= lo && n <= hi ? n : fallback;
}

// ---- the page's keys --------------------------------------------------------------------------

export type Language = 'system' | 'en' | 'fr' | 'de' | 'es' | 'it';
export type Mode = 'weather' | 'vr';
export type Theme = 'auto' | 'light' | 'dark';
export type MapMode = 'app' | 'light' | 'dark';
export type HudTab = 'weather' | 'map' | 'router' | 'routes';
export type SideTab = 'route' | 'day' | 'polar' | 'speeds' | 'weather';

export const LANGUAGES = ['en', 'fr', 'de', 'es', 'it'] as const;

export const prefs = {
  language: () => readChoice<Language>('zel.language', ['system', ...LANGUAGES], 'system'),
  mode: () => readChoice<Mode | ''>('zel.mode', ['weather', 'vr'], '') || null,
  theme: () => readChoice<Theme>('zel.theme', ['auto', 'light', 'dark'], 'auto'),
  mapMode: () => readChoice<MapMode>('zel.mapMode', ['app', 'light', 'dark'], 'app'),
  hash: () => readRaw('zel.hash'),
  units: (): Units => readJson('zel.units', (v) => readUnits(v), readUnits({})),
  fps: () => readChoice<Fps>('zel.fps', ['30', '60', 'max'], 'max'),
  coast: () => readChoice<'osm' | 'gshhg'>('zel.coast', ['osm', 'gshhg'], 'osm'),
  model: () => {
    const v = readRaw('zel.model');
    return v !== null && isModelId(v) ? v : 'gfs';
  },
  boat: (): BoatConfig => readJson('zel.boat', checkBoat, DEFAULT_BOAT),
  race: () => {
    const v = readRaw('zel.race');
    return v !== null && v !== '' && isRaceId(v) ? v : null;
  },
  router: (): RouterSettings => readJson('zel.router', checkRouter, DEFAULT_ROUTER),
  sideOpen: () => (readRaw('zel.side.open') === null ? readBool('zel.polar.open', false) : readBool('zel.side.open', false)),
  sideTab: (): SideTab => {
    const tabs: SideTab[] = ['route', 'day', 'polar', 'speeds', 'weather'];
    if (readRaw('zel.side.tab') === null) {
      const old = readRaw('zel.polar.tab');
      if (old === 'table') return 'speeds';
      return readChoice<SideTab>('zel.polar.tab', tabs, 'route');
    }
    return readChoice<SideTab>('zel.side.tab', tabs, 'route');
  },
  sideWidth: () => readNumber('zel.side.width', 280, 10000, 420),
  sideHeight: () => readNumber('zel.side.height', 5, 95, 45),
  hudOpen: () => readBool('zel.hud.open', false),
  hudTab: (): HudTab => {
    const v = readRaw('zel.hud.tab');
    if (v === 'race' || v === 'boat' || v === 'route') return 'router';
    if (v === 'player') return 'weather';
    return readChoice<HudTab>('zel.hud.tab', ['weather', 'map', 'router', 'routes'], 'weather');
  },
  detailsMode: () => {
    const v = readRaw('zel.details.mode');
    if (v === 'changes') return 'orders';
    return readChoice('zel.details.mode', ['steps', 'orders', 'program'] as const, 'steps');
  },
  polarHeat: () => {
    const v = readRaw('zel.polar.heat');
    return v === 'numbers' ? 'table' : v;
  },
  alarm: () => ({
    sail: readBool('zel.alarm.sail', true),
    sound: readBool('zel.alarm.sound', false),
    notify: readBool('zel.alarm.notify', true),
  }),
  fleet: () => readBool('zel.fleet', true),
};

function checkBoat(v: unknown): BoatConfig | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  const boat = typeof o.boat === 'string' && isBoatId(o.boat) ? o.boat : DEFAULT_BOAT.boat;
  const opt = typeof o.opt === 'string' ? (normaliseOptions(o.opt === '' ? '-' : o.opt) ?? DEFAULT_BOAT.opt) : DEFAULT_BOAT.opt;
  const sail = typeof o.sail === 'string' && (o.sail === 'auto' || isSailKey(o.sail)) ? o.sail : 'auto';
  const tack = o.tack === 'port' || o.tack === 'starboard' ? o.tack : 'auto';
  const stamina = typeof o.stamina === 'number' && o.stamina >= 0 && o.stamina <= 100 ? o.stamina : 100;
  return { boat, opt, sail, tack, stamina };
}

function checkNight(v: unknown): Night | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  const minute = (x: unknown) => typeof x === 'number' && Number.isInteger(x) && x >= 0 && x < 1440;
  const orders = o.orders === 'any' || (typeof o.orders === 'number' && Number.isInteger(o.orders) && o.orders >= 0 && o.orders <= 15);
  return minute(o.from) && minute(o.to) && o.from !== o.to && orders ? { from: o.from as number, to: o.to as number, orders: o.orders as Night['orders'] } : null;
}

function checkRouter(v: unknown): RouterSettings | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  const d = DEFAULT_ROUTER;
  return {
    steps: typeof o.steps === 'string' ? (canonicalSteps(o.steps) ?? d.steps) : d.steps,
    substep: o.substep === 20 ? 20 : 60,
    windStep: o.windStep === 1 ? 1 : 3,
    box: typeof o.box === 'number' && Number.isInteger(o.box) && o.box >= 1 && o.box <= 180 ? o.box : d.box,
    resolution: o.resolution === 's' || o.resolution === 'm' || o.resolution === 'xl' ? o.resolution : 'l',
    staminaOff: o.staminaOff === true,
    night: checkNight(o.night),
  };
}
