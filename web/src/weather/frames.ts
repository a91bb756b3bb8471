// Weather frames: their keys and the bracket of two frames around the displayed time.
import type { Frame } from '../api/types';

const HOUR = 3_600_000;

export interface FrameRef {
  key: string;
  model: string;
  cycle: number; // ms
  lead: number;
  blend?: { cycle: number; lead: number; weight: number };
  valid: number; // ms
}

export interface Bracket {
  a: FrameRef;
  b: FrameRef;
  mix: number;
}

export interface RunRef {
  model: string;
  cycle: number;
  leads: readonly number[];
}

// RFC 3339 to the second, as the API writes cycles.
export const cycleText = (ms: number) => new Date(ms).toISOString().replace(/\.000Z$/, 'Z');

// model/cycle/lead, where a blended frame's cycle text is cycle+blendCycle/blendLead@weight.
export function frameKey(model: string, cycle: number, lead: number, blend?: FrameRef['blend']): string {
  const c = blend ? `${cycleText(cycle)}+${cycleText(blend.cycle)}/${blend.lead}@${blend.weight}` : cycleText(cycle);
  return `${model}/${c}/${lead}`;
}

// Back from a key into its parts (the cycle text holds a slash when blended: read by its markers).
export function parseFrameKey(key: string): { model: string; cycle: number; lead: number; blend?: FrameRef['blend'] } | null {
  const first = key.indexOf('/');
  const last = key.lastIndexOf('/');
  if (first < 0 || last <= first) return null;
  const model = key.slice(0, first);
  const lead = Number(key.slice(last + 1));
  const text = key.slice(first + 1, last);
  const plus = text.indexOf('+');
  if (plus < 0) {
    const cycle = Date.parse(text);
    return Number.isFinite(cycle) && Number.isFinite(lead) ? { model, cycle, lead } : null;
  }
  const at = text.lastIndexOf('@');
  const slash = text.indexOf('/', plus);
  if (at < 0 || slash < 0 || slash > at) return null;
  const cycle = Date.parse(text.slice(0, plus));
  const blend = { cycle: Date.parse(text.slice(plus + 1, slash)), lead: Number(text.slice(slash + 1, at)), weight: Number(text.slice(at + 1)) };
  if (![cycle, lead, blend.cycle, blend.lead, blend.weight].every(Number.isFinite)) return null;
  return { model, cycle, lead, blend };
}

export function runFrame(model: string, cycle: number, lead: number): FrameRef {
  return { key: frameKey(model, cycle, lead), model, cycle, lead, valid: cycle + lead * HOUR };
}

export function listFrame(model: string, f: Frame): FrameRef | null {
  const valid = Date.parse(f.valid);
  const cycle = Date.parse(f.cycle);
  if (!Number.isFinite(valid) || !Number.isFinite(cycle)) return null;
  const blend = f.blend ? { cycle: Date.parse(f.blend.cycle), lead: f.blend.lead, weight: f.blend.weight } : undefined;
  if (blend && !Number.isFinite(blend.cycle)) return null;
  return { key: frameKey(model, cycle, f.lead, blend), model, cycle, lead: f.lead, blend, valid };
}

// The two frames around t and their mix; with a frame list by valid times, else by the run's leads.
export function bracket(t: number, run: RunRef | null, frames: readonly FrameRef[] | null): Bracket | null {
  if (frames && frames.length) {
    if (t < frames[0].valid) return { a: frames[0], b: frames[0], mix: 0 };
    const last = frames[frames.length - 1];
    if (t >= last.valid) return { a: last, b: last, mix: 0 };
    for (let i = 0; i < frames.length - 1; i++) {
      const a = frames[i];
      const b = frames[i + 1];
      if (t >= a.valid && t < b.valid) return { a, b, mix: b.valid === a.valid ? 0 : (t - a.valid) / (b.valid - a.valid) };
    }
    return null;
  }
  if (!run || run.leads.length === 0) return null;
  const h = (t - run.cycle) / HOUR;
  const leads = run.leads;
  const first = runFrame(run.model, run.cycle, leads[0]);
  if (h <= leads[0]) return { a: first, b: first, mix: 0 };
  if (h >= leads[leads.length - 1]) {
    const last = runFrame(run.model, run.cycle, leads[leads.length - 1]);
    return { a: last, b: last, mix: 0 };
  }
  for (let i = 0; i < leads.length - 1; i++) {
    if (h >= leads[i] && h < leads[i + 1]) {
      return { a: runFrame(run.model, run.cycle, leads[i]), b: runFrame(run.model, run.cycle, leads[i + 1]), mix: (h - leads[i]) / (leads[i + 1] - leads[i]) };
    }
  }
  return null;
}

// The frames after the bracket's second, up to `count`.
export function lookAhead(br: Bracket, run: RunRef | null, frames: readonly FrameRef[] | null, count: number): FrameRef[] {
  const out: FrameRef[] = [];
  if (count <= 0) return out;
  if (frames && frames.length) {
    const i = frames.findIndex((f) => f.key === br.b.key);
    for (let j = i + 1; j < frames.length && out.length < count; j++) out.push(frames[j]);
    return out;
  }
  if (!run) return out;
  const i = run.leads.indexOf(br.b.lead);
  for (let j = i + 1; j < run.leads.length && out.length < count && i >= 0; j++) out.push(runFrame(run.model, run.cycle, run.leads[j]));
  return out;
}
