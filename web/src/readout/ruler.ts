// The time ruler's arithmetic: a time's place on the bar, the bar's time under the pointer, and
// where the hover popover sits (kept 78 px from either end).
import { runEnd, type RunSpan } from '../state/time';

export const RULER = { min: 180, max: 496, popoverMargin: 78 } as const;

export function rulerShare(time: number, run: RunSpan): number {
  const end = runEnd(run);
  return end > run.cycle ? Math.min(1, Math.max(0, (time - run.cycle) / (end - run.cycle))) : 0;
}

// The time at x px on a bar `width` px wide, floored to the minute.
export function rulerTime(x: number, width: number, run: RunSpan): number {
  const share = width > 0 ? Math.min(1, Math.max(0, x / width)) : 0;
  const t = run.cycle + share * (runEnd(run) - run.cycle);
  return Math.floor(t / 60_000) * 60_000;
}

export const popoverLeft = (x: number, width: number) => Math.min(Math.max(x, RULER.popoverMargin), Math.max(RULER.popoverMargin, width - RULER.popoverMargin));

// The bar's first width before it is measured: as wide as the dock allows, within 180 to 496 px.
export const firstWidth = (dock: number) => Math.min(RULER.max, Math.max(RULER.min, dock));
