// How the game switches its wind between GFS runs: a run is sailed from its cycle plus the game's
// delay D, blended in from the previous run over B hours. The run line, the weather tab's bar and
// the runs table show it; it is recomputed every minute.

const HOUR = 3_600_000;

export interface GameBlend {
  run: number; // the cycle in force (ms)
  from: number | null; // the older cycle still blended, or null when the run is alone
  share: number; // the run's share, 0 to 1
  start: number; // its blend: from cycle + D …
  end: number; // … to that + B
  next: { cycle: number; start: number; end: number };
}

export function gameBlend(loaded: readonly number[], delayHours: number, blendHours: number, now: number): GameBlend | null {
  if (loaded.length === 0) return null;
  const cycles = [...loaded].sort((a, b) => a - b);
  const D = delayHours * HOUR;
  const B = (blendHours > 0 ? blendHours : 3) * HOUR;
  let run = cycles[0];
  for (const c of cycles) if (c + D <= now) run = c;
  const start = run + D;
  const end = start + B;
  const older = cycles.filter((c) => c < run);
  let from: number | null = null;
  let share = 1;
  if (now < end && older.length > 0) {
    from = older[older.length - 1];
    share = Math.max(0, (now - start) / B);
  }
  const next = run + 6 * HOUR;
  return { run, from, share, start, end, next: { cycle: next, start: next + D, end: next + D + B } };
}
