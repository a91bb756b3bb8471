// The boat's popover on the open route (its texts, the run in force), the pointer near the route's
// line on the screen, and the timing of the popover: 350 ms of rest to open, 200 ms away to close.
import { formatBearing } from '../../state/units';
import { sailByNumber } from '../../state/setup';
import type { RouteAnswer } from '../search/answer';
import type { RouteState } from '../../state/registries';
import { elapsedForm, penaltyForm } from '../panel/open-route';

export const HOVER_PX = 16;
export const COARSE_CLICK_PX = 26;
export const OPEN_MS = 350;
export const CLOSE_MS = 200;

// The nearest point of a screen polyline to the pointer: its distance, the segment and the fraction
// along it (for the time there).
export function nearestOnLine(line: readonly { x: number; y: number }[], p: { x: number; y: number }): { d: number; i: number; f: number } | null {
  let best: { d: number; i: number; f: number } | null = null;
  for (let i = 1; i < line.length; i++) {
    const a = line[i - 1];
    const b = line[i];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const l = dx * dx + dy * dy;
    const f = l > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l)) : 0;
    const d = Math.hypot(p.x - a.x - f * dx, p.y - a.y - f * dy);
    if (!best || d < best.d) best = { d, i: i - 1, f };
  }
  return best;
}

// The time at a place of the route's line (segment i, fraction f), floored to the minute and kept
// within the shown run.
export function lineTime(times: readonly number[], i: number, f: number, run: { from: number; to: number } | null): number {
  const t = Math.floor((times[i] + (times[Math.min(i + 1, times.length - 1)] - times[i]) * f) / 60_000) * 60_000;
  return run ? Math.min(run.to, Math.max(run.from, t)) : t;
}

// Open after resting OPEN_MS, close CLOSE_MS after leaving; pinned stays open.
export class PopoverTimer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  open = false;
  pinned = false;

  constructor(private readonly changed: (open: boolean) => void) {}

  enter(): void {
    this.clear();
    if (!this.open) this.timer = setTimeout(() => this.set(true), OPEN_MS);
  }

  leave(): void {
    this.clear();
    if (this.open && !this.pinned) this.timer = setTimeout(() => this.set(false), CLOSE_MS);
  }

  pin(on: boolean): void {
    this.pinned = on;
    if (on) {
      this.clear();
      this.set(true);
    }
  }

  dispose(): void {
    this.clear();
  }

  private clear(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private set(open: boolean): void {
    this.timer = null;
    if (this.open === open) return;
    this.open = open;
    this.changed(open);
  }
}

export interface RunSegment {
  cycle: string;
  from: string | null;
}

// The run in force at `t` along the route (its later segments take over at their own times) and how
// many runs not yet known will have replaced it by then: runs come every 6 h, `delay` hours after
// their cycle.
export function runAt(answer: RouteAnswer, t: number, delayHours: number | null): { cycle: number; lead: number; newer: number } | null {
  const run = answer.run as { cycle?: string; segments?: RunSegment[] } | null;
  if (!run?.cycle) return null;
  let cycle = Date.parse(run.cycle);
  for (const s of run.segments ?? []) {
    const from = s.from ? Date.parse(s.from) : -Infinity;
    const c = Date.parse(s.cycle);
    if (from <= t && c > cycle) cycle = c;
  }
  let newest = Date.parse(run.cycle);
  for (const s of run.segments ?? []) newest = Math.max(newest, Date.parse(s.cycle));
  let newer = 0;
  if (delayHours !== null) while (newest + (newer + 1) * 6 * 3600_000 + delayHours * 3600_000 <= t) newer++;
  return { cycle, lead: Math.floor((t - cycle) / 3600_000), newer };
}

export interface BoatPopover {
  time: string;
  elapsed: string;
  heading: string;
  twa: string;
  wind: string;
  sail: string;
  speed: string;
  foils: { text: string; title: string } | null;
  stamina: string;
  foot: string | null;
}

// The popover's lines for the boat at a state of the route.
export function boatPopover(
  s: RouteState,
  start: number,
  fmt: { time: (ms: number) => string; speed: (kt: number) => string; hour: (ms: number) => string; model: string },
  run: { cycle: number; lead: number; newer: number } | null,
): BoatPopover {
  const twa = Math.round(s.twa);
  const foils = s.foils < 1 ? Math.round(s.foils * 100) : null;
  let foot: string | null = null;
  if (run) {
    foot = `${fmt.model} ${fmt.hour(run.cycle)} +${run.lead} h`;
    if (run.newer) foot += ` · ${run.newer} newer run${run.newer === 1 ? '' : 's'} by then`;
  }
  return {
    time: fmt.time(s.t),
    elapsed: elapsedForm(s.t - start),
    heading: formatBearing(s.heading),
    twa: `${twa > 0 ? '+' : ''}${twa}° ${s.tack === 'port' ? 'port' : 'stbd'}`,
    wind: `${fmt.speed(s.tws)} from ${formatBearing(s.twd)}`,
    sail: sailByNumber(s.sail).label,
    speed: fmt.speed(s.speed),
    foils: foils === null ? null : { text: `${foils} %`, title: `on foils: ${foils} % of their gain` },
    stamina: `${Math.round(s.stamina)} %${s.penalty >= 1 ? ` · penalty ${penaltyForm(s.penalty).slice(1)}` : ''}`,
    foot,
  };
}

