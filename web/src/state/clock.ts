// The page clock: the span of the shown run, the displayed time (the fragment's time, or now to
// the minute, clamped into that span) and setting it. The toolbar, the time ruler, the readout, the
// weather layers, the polar chart and the lab read it.
import { setView, type PageState } from './page';
import { clampToRun, floorMinute } from './time';
import { runSpan, shownRun } from './runs';

export const shownSpan = (s: PageState) => runSpan(shownRun(s.runs));

export function displayTime(s: PageState): number {
  return clampToRun(s.view.time === 'now' ? floorMinute(s.clock) : s.view.time, shownSpan(s));
}

export function setTime(ms: number): void {
  setView({ time: ms });
}
