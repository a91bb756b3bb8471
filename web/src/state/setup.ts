// The route setup and the boat's configuration: the shared vocabulary of the router, the boat
// panel, the races and the game (sails 1–7, the option letters, the step tiers), with their
// defaults and the checks that the URL fragment and local storage read them through.

export interface Position {
  lat: number;
  lon: number;
}

// A waypoint, or a race gate's point when `gate` (its group number) is set.
export interface Via extends Position {
  gate?: number;
  passed?: boolean;
}

// Night hours: minutes of the day, and the orders allowed in them.
export interface Night {
  from: number;
  to: number;
  orders: number | 'any';
}

export type Tack = 'auto' | 'port' | 'starboard';
export type Resolution = 's' | 'm' | 'l' | 'xl';

export interface BoatConfig {
  boat: string;
  opt: string;
  sail: string;
  tack: Tack;
  stamina: number;
}

export interface RouterSettings {
  steps: string;
  substep: 60 | 20;
  windStep: 3 | 1;
  box: number;
  resolution: Resolution;
  staminaOff: boolean;
  night: Night | null;
}

// The route's model is the model shown on the map (the view's `model`).
export interface RouteSetup extends BoatConfig, RouterSettings {
  from: Position | null;
  dest: Position | null;
  via: Via[];
  destAfter: number | null;
  days: number | 'max';
  dep: number | null;
  race: string | null;
}

export const OPTION_LETTERS = 'lhrfpwmjca';

export interface Sail {
  number: number;
  key: string;
  short: string;
  label: string;
  colour: string;
}

export const SAILS: readonly Sail[] = [
  { number: 1, key: 'jib', short: 'Jib', label: 'Jib', colour: '#c98500' },
  { number: 2, key: 'spi', short: 'Spi', label: 'Spi', colour: '#199e70' },
  { number: 3, key: 'staysail', short: 'SS', label: 'Staysail', colour: '#008300' },
  { number: 4, key: 'lightJib', short: 'LJ', label: 'Light jib', colour: '#d55181' },
  { number: 5, key: 'code0', short: 'C0', label: 'Code 0', colour: '#3987e5' },
  { number: 6, key: 'heavyGnk', short: 'HG', label: 'Heavy gennaker', colour: '#e66767' },
  { number: 7, key: 'lightGnk', short: 'LG', label: 'Light gennaker', colour: '#d95926' },
];

// The API numbers sails 1 to 7; anything outside is clamped into that range.
export function sailByNumber(n: number): Sail {
  const i = Math.min(7, Math.max(1, Math.round(Number.isFinite(n) ? n : 1)));
  return SAILS[i - 1];
}

export function isSailKey(key: string): boolean {
  return SAILS.some((s) => s.key === key);
}

export const DEFAULT_BOAT: BoatConfig = { boat: 'imoca', opt: OPTION_LETTERS, sail: 'auto', tack: 'auto', stamina: 100 };

export const DEFAULT_ROUTER: RouterSettings = {
  steps: 'progressive',
  substep: 60,
  windStep: 3,
  box: 20,
  resolution: 'l',
  staminaOff: false,
  night: null,
};

export const DEFAULT_SETUP: RouteSetup = {
  ...DEFAULT_BOAT,
  ...DEFAULT_ROUTER,
  from: null,
  dest: null,
  via: [],
  destAfter: null,
  days: 5,
  dep: null,
  race: null,
};

// The editor's first night when none is set.
export const NIGHT_START: Night = { from: 23 * 60, to: 7 * 60, orders: 0 };

export const RESOLUTION_SECTORS: Record<Resolution, number> = { s: 1500, m: 3000, l: 6000, xl: 12000 };

export const isBoatId = (s: string) => /^[A-Za-z0-9_.-]+$/.test(s);
export const isRaceId = (s: string) => /^[a-z0-9_-]+$/.test(s);

// Races the game renamed: stored choices and saved routes of the older id belong to the newer.
const RACE_ALIASES: Record<string, string> = { 'defi-azimut-2026': '779_1', 'warm-up-alpina-2026': '848_1' };
export const raceKey = (id: string) => RACE_ALIASES[id] ?? id;

// Option letters put into their canonical order; null when a letter is foreign or repeated.
export function normaliseOptions(text: string): string | null {
  if (text === '-') return '';
  let out = '';
  for (const ch of OPTION_LETTERS) {
    const n = text.split(ch).length - 1;
    if (n > 1) return null;
    if (n === 1) out += ch;
  }
  return out.length === text.length ? out : null;
}

// ---- Step tiers -------------------------------------------------------------------------------

export interface Tier {
  step: number; // minutes
  until: number | null; // hours since the start; null on the last tier (to the end)
}

export const STEP_MINUTES = [1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60, 120, 180, 240, 360, 480, 720];

export const STEP_PRESETS: Record<string, { label: string; tiers: Tier[] }> = {
  progressive: {
    label: '10 min → 1 h',
    tiers: [
      { step: 10, until: 6 },
      { step: 20, until: 24 },
      { step: 60, until: null },
    ],
  },
  '5m': { label: '5 min', tiers: [{ step: 5, until: null }] },
  '10m': { label: '10 min', tiers: [{ step: 10, until: null }] },
  '20m': { label: '20 min', tiers: [{ step: 20, until: null }] },
  fine: {
    label: '2 → 30 min',
    tiers: [
      { step: 2, until: 2 },
      { step: 10, until: 12 },
      { step: 15, until: 24 },
      { step: 30, until: null },
    ],
  },
};

export type StepsResult = { tiers: Tier[]; error?: undefined } | { tiers?: undefined; error: string };

// A length with an optional unit m or h; `unit` is the unit of a bare number. Answers minutes.
function lengthMinutes(text: string, unit: 'm' | 'h'): number | null {
  const m = /^(\d+(?:\.\d+)?)([mh]?)$/.exec(text.trim());
  if (!m) return null;
  const v = Number(m[1]);
  return (m[2] || unit) === 'h' ? v * 60 : v;
}

export function parseSteps(text: string): StepsResult {
  const preset = STEP_PRESETS[text.trim()];
  if (preset) return { tiers: preset.tiers };
  const items = text.split(',').map((s) => s.trim());
  if (items.length < 1 || items.length > 8 || items.some((s) => s === '')) return { error: '1 to 8 tiers' };
  const tiers: Tier[] = [];
  for (const item of items) {
    const [stepText, untilText, extra] = item.split('@');
    if (extra !== undefined) return { error: '1 to 8 tiers' };
    const step = lengthMinutes(stepText, 'm');
    if (step === null || !STEP_MINUTES.includes(step)) return { error: `${step ?? stepText} minutes is not a step` };
    let until: number | null = null;
    if (untilText !== undefined) {
      const minutes = lengthMinutes(untilText, 'h');
      if (minutes === null || minutes <= 0) return { error: '1 to 8 tiers' };
      until = minutes / 60;
    }
    tiers.push({ step, until });
  }
  if (tiers.some((t, i) => (t.until === null) !== (i === tiers.length - 1))) {
    return { error: 'only the last tier holds to the end' };
  }
  for (let i = 1; i < tiers.length - 1; i++) {
    if ((tiers[i].until as number) <= (tiers[i - 1].until as number)) {
      return { error: `each tier ends after the one before (${tiers[i].until} h)` };
    }
  }
  return { tiers };
}

const sameTiers = (a: Tier[], b: Tier[]) => a.length === b.length && a.every((t, i) => t.step === b[i].step && t.until === b[i].until);

export function formatSteps(tiers: Tier[]): string {
  for (const [key, p] of Object.entries(STEP_PRESETS)) if (sameTiers(p.tiers, tiers)) return key;
  return tiers
    .map((t) => {
      const step = t.step >= 60 && t.step % 60 === 0 ? `${t.step / 60}h` : `${t.step}m`;
      if (t.until === null) return step;
      const minutes = Math.round(t.until * 60);
      return `${step}@${minutes % 60 === 0 ? `${minutes / 60}h` : `${minutes}m`}`;
    })
    .join(',');
}

// The steps text in its written form (a preset key when it is one); null when it does not parse.
export function canonicalSteps(text: string): string | null {
  const r = parseSteps(text);
  return r.tiers ? formatSteps(r.tiers) : null;
}
