// The custom steps editor's rules: its rows, "+ tier", its problem, and the last custom steps kept
// in local storage so that choosing custom again brings them back.
import { formatSteps, parseSteps, STEP_PRESETS, type Tier } from '../../state/setup';
import { readJson, writeJson } from '../../state/storage';

// One editor row: the step in minutes and, but on the last row, its end in hours (null while the
// field is empty or unreadable).
export interface TierRow {
  step: number;
  until: number | null;
}

export const MAX_TIERS = 8;
export const STEP_BUTTONS = ['progressive', '5m', '10m', '20m'] as const;
export const isStepButton = (steps: string) => (STEP_BUTTONS as readonly string[]).includes(steps);

export function rowsOf(steps: string): TierRow[] {
  const r = parseSteps(steps);
  return (r.tiers ?? STEP_PRESETS.progressive.tiers).map((t) => ({ step: t.step, until: t.until }));
}

// "+ tier": a row before the last, ending at twice the largest end when that is 24 h or more, else
// at 24 h when it is 6 h or more, else at 6 h. No more than eight rows.
export function addTier(rows: readonly TierRow[]): TierRow[] {
  if (rows.length >= MAX_TIERS || !rows.length) return [...rows];
  const largest = Math.max(0, ...rows.slice(0, -1).map((r) => r.until ?? 0));
  const until = largest >= 24 ? 2 * largest : largest >= 6 ? 24 : 6;
  const last = rows[rows.length - 1];
  return [...rows.slice(0, -1), { step: last.step, until }, last];
}

export const removeTier = <T>(rows: readonly T[], i: number): T[] => (rows.length > 1 && i < rows.length - 1 ? rows.filter((_, k) => k !== i) : [...rows]);

// The rows' text form (a preset's key when they are one), or their problem.
export function editorSteps(rows: readonly TierRow[]): { steps: string } | { problem: string } {
  if (rows.slice(0, -1).some((r) => r.until === null || !Number.isFinite(r.until) || r.until <= 0)) return { problem: 'each tier but the last needs its end, in hours' };
  const tiers: Tier[] = rows.map((r, i) => ({ step: r.step, until: i === rows.length - 1 ? null : r.until }));
  const text = formatSteps(tiers);
  const parsed = parseSteps(text);
  return parsed.error !== undefined ? { problem: parsed.error } : { steps: text };
}

export interface CustomSteps {
  steps: string;
  substep: 60 | 20;
}

function checkCustom(v: unknown): CustomSteps | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.steps !== 'string' || parseSteps(o.steps).error !== undefined) return null;
  return { steps: formatSteps(parseSteps(o.steps).tiers!), substep: o.substep === 20 ? 20 : 60 };
}

export const readCustom = () => readJson<CustomSteps | null>('zel.router.custom', checkCustom, null);
export const keepCustom = (c: CustomSteps) => writeJson('zel.router.custom', c);

// The setup's steps when custom is chosen: the last custom ones, else what the setup has.
export function chooseCustom(current: CustomSteps): CustomSteps {
  return readCustom() ?? current;
}

// Leaving custom: the progressive preset unless the steps are a preset, and hourly pieces.
export const leaveCustom = (steps: string): CustomSteps => ({ steps: STEP_PRESETS[steps] ? steps : 'progressive', substep: 60 });
