// Reading the runs answer: the run shown and its span, a model's entry, label, coverage and
// schedule. The panels, the readout, the weather layers, the router and the clock read them.
import type { LoadedRun, ModelInfo, RunsAnswer } from '../api/types';
import type { RunSpan } from './time';

const HOUR = 3_600_000;

export const ms = (text: string | null | undefined) => (text ? Date.parse(text) : NaN);

// The run the map shows: the newest loaded.
export function shownRun(runs: RunsAnswer | null): LoadedRun | null {
  if (!runs || runs.loaded.length === 0) return null;
  return runs.loaded.reduce((a, b) => (ms(b.cycle) > ms(a.cycle) ? b : a));
}

export function runSpan(run: LoadedRun | null): RunSpan | null {
  if (!run || run.leads.length === 0) return null;
  return { cycle: ms(run.cycle), lastLead: run.leads[run.leads.length - 1] };
}

export function modelInfo(runs: RunsAnswer | null, id: string): ModelInfo | undefined {
  return runs?.models.find((m) => m.id === id);
}

export const modelLabel = (runs: RunsAnswer | null, id: string) => modelInfo(runs, id)?.label ?? id;

// The model's coverage box comes from the model list (the run objects carry only their grid).
export const coverageOf = (runs: RunsAnswer | null, id: string) => modelInfo(runs, id)?.coverage ?? null;

export function cycleHours(model: ModelInfo | undefined): number[] {
  const hours = model?.cycles?.length ? model.cycles : [0, 6, 12, 18];
  return [...hours].sort((a, b) => a - b);
}

// Publication delays in minutes (first lead, last lead) of a cycle hour.
export function delaysOf(model: ModelInfo | undefined, hour: number): [number, number] {
  return model?.runs?.find((r) => r.hour === hour)?.delayMinutes ?? model?.delayMinutes ?? [210, 300];
}

export function expectedLeads(model: ModelInfo | undefined, hour: number, runs: RunsAnswer | null): number {
  return model?.runs?.find((r) => r.hour === hour)?.leads ?? runs?.expectedLeads ?? runs?.fetch?.expected ?? 129;
}

// The cycle `n` steps from `cycle` through the model's cycle hours (negative: back).
export function stepCycle(cycle: number, n: number, hours: number[]): number {
  let c = cycle;
  const dir = Math.sign(n);
  for (let i = 0; i < Math.abs(n); i++) {
    let probe = c;
    do probe += dir * HOUR;
    while (!hours.includes(new Date(probe).getUTCHours()));
    c = probe;
  }
  return c;
}
