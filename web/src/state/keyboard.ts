// The keyboard map: a key press becomes an action name, or nothing. Ignored while typing in a text
// field and with Ctrl, Cmd or Alt held (Ctrl/Cmd+F aside); Shift only with the field letters.
// Game-mode keys answer only in the game mode. Escape runs the escape chain (state/registries.ts).
import type { Mode } from './storage';

export type KeyAction =
  | 'time-3'
  | 'time+3'
  | 'time-24'
  | 'time+24'
  | 'play'
  | 'now'
  | 'tab-weather'
  | 'tab-map'
  | 'tab-router'
  | 'tab-routes'
  | 'field-wind'
  | 'field-temp'
  | 'field-clouds'
  | 'field-rain'
  | 'field-pressure'
  | 'overlay'
  | 'isobars'
  | 'particles'
  | 'barbs'
  | 'arrows'
  | 'projection'
  | 'zoom-in'
  | 'zoom-out'
  | 'speed'
  | 'model'
  | 'mode'
  | 'theme'
  | 'side'
  | 'help'
  | 'day-chart'
  | 'polar'
  | 'follow'
  | 'route'
  | 'quick-route'
  | 'centre-boat'
  | 'projections'
  | 'fleet'
  | 'races'
  | 'escape'
  | 'fleet-finder';

export interface KeyInput {
  key: string;
  code?: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target?: EventTarget | null;
}

const GAME_KEYS: Record<string, KeyAction> = {
  j: 'day-chart',
  k: 'polar',
  f: 'follow',
  r: 'route',
  s: 'quick-route',
  c: 'centre-boat',
  l: 'projections',
  h: 'fleet',
  e: 'races',
};

const PLAIN_KEYS: Record<string, KeyAction> = {
  ArrowLeft: 'time-3',
  ArrowRight: 'time+3',
  ArrowDown: 'time-24',
  ArrowUp: 'time+24',
  ' ': 'play',
  n: 'now',
  '1': 'tab-weather',
  '2': 'tab-map',
  '3': 'tab-router',
  '4': 'tab-routes',
  o: 'overlay',
  i: 'isobars',
  p: 'particles',
  b: 'barbs',
  a: 'arrows',
  g: 'projection',
  '+': 'zoom-in',
  '=': 'zoom-in',
  '-': 'zoom-out',
  x: 'speed',
  m: 'model',
  v: 'mode',
  d: 'theme',
  t: 'side',
  '?': 'help',
  Escape: 'escape',
};

const SHIFT_FIELDS: Record<string, KeyAction> = {
  W: 'field-wind',
  T: 'field-temp',
  C: 'field-clouds',
  R: 'field-rain',
  P: 'field-pressure',
};

const KEYPAD: Record<string, string> = { Numpad1: '1', Numpad2: '2', Numpad3: '3', Numpad4: '4', NumpadAdd: '+', NumpadSubtract: '-' };

export function isTextField(target: EventTarget | null | undefined): boolean {
  if (!target || typeof (target as HTMLElement).tagName !== 'string') return false;
  const el = target as HTMLElement;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea' || tag === 'select' || el.isContentEditable) return true;
  if (tag !== 'input') return false;
  const type = ((el as HTMLInputElement).type || 'text').toLowerCase();
  return !['checkbox', 'radio', 'button', 'submit', 'range', 'color', 'reset'].includes(type);
}

export function keyAction(e: KeyInput, mode: Mode | null, fleetShown = false): KeyAction | null {
  if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'f') return fleetShown && mode === 'vr' ? 'fleet-finder' : null;
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  if (e.key !== 'Escape' && isTextField(e.target)) return null;
  if (e.shiftKey && SHIFT_FIELDS[e.key]) return SHIFT_FIELDS[e.key];
  const key = (e.code && KEYPAD[e.code]) || e.key;
  // Shift is part of "?" and "+" on most layouts; other letters with Shift are not ours.
  if (e.shiftKey && /^[a-z]$/i.test(key)) return null;
  if (PLAIN_KEYS[key]) return PLAIN_KEYS[key];
  if (mode === 'vr' && GAME_KEYS[key]) return GAME_KEYS[key];
  return null;
}
