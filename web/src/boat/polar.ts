// The polar chart's geometry, its request and its readings. Nothing here computes from polar data
// but the drawing: speeds, envelopes and bands come from GET /api/boats/{id}/polar.
import { getPolar } from '../api/boats';
import { isAborted } from '../api/http';
import { Debounced } from '../api/schedule';

export interface PolarSail {
  id: number;
  key: string;
  label: string;
  speeds: number[];
  keep: [number, number][];
  bad: [number, number][];
}

export interface PolarAnswer {
  id: string;
  name: string;
  tws: number;
  optionsCode: string;
  legacy: boolean;
  maxSpeed: number | null;
  top: { speed: number; twa: number; sail?: number };
  bestVmg: { upwind: { vmg: number; twa: number }; downwind: { vmg: number; twa: number } };
  foil: { active: boolean; ratio: number; factor: number[] } | null;
  envelope: { sails: number[]; speeds: number[]; clamped: boolean[] };
  sails: PolarSail[];
  autoSailChangeTolerance: number;
  badSailTolerance: number;
}

// The view box and the half disc in it: TWA 0 at the top, 180 at the bottom.
export const VIEW = { width: 232, height: 348, cx: 40, cy: 174, r: 150 } as const;

// The speed scale: a ring step by the top speed and enough rings to hold it.
export function ringSteps(top: number): { step: number; rings: number } {
  const t = Math.max(0.5, Number.isFinite(top) ? top : 0.5);
  const step = t <= 5 ? 1 : t <= 10 ? 2 : t <= 15 ? 3 : t <= 20 ? 4 : t <= 30 ? 5 : 10;
  return { step, rings: Math.max(1, Math.ceil((t + 0.3) / step)) };
}

// A speed at a TWA (degrees, 0..180) as a point of the view, for a scale whose outer ring is `full`.
export function toXY(twa: number, speed: number, full: number): [number, number] {
  const a = (twa * Math.PI) / 180;
  const r = (Math.max(0, speed) / full) * VIEW.r;
  return [VIEW.cx + r * Math.sin(a), VIEW.cy - r * Math.cos(a)];
}

// The TWA of a point of the view, 0..180 (points left of the centre read as the nearest edge).
export function twaAt(x: number, y: number): number {
  const dx = Math.max(0, x - VIEW.cx);
  const dy = VIEW.cy - y;
  if (dx === 0 && dy === 0) return 0;
  const deg = (Math.atan2(dx, dy) * 180) / Math.PI;
  return Math.min(180, Math.max(0, Math.round(deg)));
}

export const clampTwa = (v: number) => Math.min(180, Math.max(0, Math.round(v)));

// The chart's TWA from a key on the focused chart: arrows move 1° (10° with Shift).
export function twaKey(twa: number, key: string, shift: boolean): number | null {
  const step = shift ? 10 : 1;
  if (key === 'ArrowUp' || key === 'ArrowLeft') return clampTwa(twa - step);
  if (key === 'ArrowDown' || key === 'ArrowRight') return clampTwa(twa + step);
  return null;
}

// The envelope cut into runs of one best sail: [first degree, last degree, sail number].
export function sailRuns(sails: readonly number[]): [number, number, number][] {
  const runs: [number, number, number][] = [];
  for (let i = 0; i < sails.length; i++) {
    const last = runs[runs.length - 1];
    if (last && last[2] === sails[i]) last[1] = i;
    else runs.push([i, i, sails[i]]);
  }
  return runs;
}

// The letters the polar is asked with: only those of the sail groups, foils and polish.
export function polarLetters(opt: string): string {
  return [...'lhrfp'].filter((c) => opt.includes(c)).join('');
}

// The letters of the "all" mode's second polar: the three sail groups added.
export function allSailsLetters(opt: string): string {
  return polarLetters(`${opt}lhr`);
}

// A percentage from a tolerance ratio: whole when within 0.05 of a whole number, else one decimal.
export function tolerancePct(tolerance: number): string {
  const pct = (tolerance - 1) * 100;
  const whole = Math.round(pct);
  return Math.abs(pct - whole) < 0.05 ? String(whole) : pct.toFixed(1);
}

// Degree bands as text: "{a}° to {b}°" or a single degree, joined by ", ".
export function bandsText(bands: readonly [number, number][]): string {
  return bands.map(([a, b]) => (a === b ? `${a}°` : `${a}° to ${b}°`)).join(', ');
}

export const inBands = (bands: readonly [number, number][], twa: number) => bands.some(([a, b]) => twa >= a && twa <= b);

// Asks for the polar 120 ms after the last change; a newer change aborts the request in flight.
// `ask` gets the key's parts; `done` the answers (or the error), never an aborted one.
export interface PolarKey {
  boat: string;
  tws: number;
  letters: string;
  all: boolean;
}

export function polarAsker(
  done: (r: { polar: PolarAnswer; all: PolarAnswer | null } | { error: unknown }) => void,
  get: typeof getPolar = getPolar,
  delay = 120,
) {
  let key: PolarKey | null = null;
  const request = new Debounced(async (signal) => {
    if (!key) return;
    const tws = Math.round(key.tws * 10) / 10;
    const one = get(key.boat, tws, key.letters, null, signal) as Promise<PolarAnswer>;
    const all = key.all ? (get(key.boat, tws, allSailsLetters(key.letters), null, signal) as Promise<PolarAnswer>) : Promise.resolve(null);
    try {
      const [polar, allPolar] = await Promise.all([one, all]);
      if (!signal.aborted) done({ polar, all: allPolar });
    } catch (error) {
      if (!isAborted(error) && !signal.aborted) done({ error });
    }
  }, delay);
  return {
    ask(k: PolarKey) {
      key = k;
      request.schedule();
    },
    stop: () => request.stop(),
  };
}
