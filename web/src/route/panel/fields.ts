// The router panel's field rules, kept out of the components so that they can be tested alone.

// The box field: digits only; empty or unreadable gives 60, others are rounded and clamped to 1–180
// (180 is no box).
export function readBox(text: string): number {
  const v = /^\d{1,3}$/.test(text.trim()) ? Number(text.trim()) : NaN;
  return Number.isFinite(v) ? Math.min(180, Math.max(1, Math.round(v))) : 60;
}

// The length slider's whole days up to the days available, and the run's end when more than an
// hour is left beyond them: under a day of weather the run's end alone (a whole day would promise
// weather that is not there). Null days: the run is not known (the slider offers 1–16).
export function lengthChoices(available: number | null): { days: (number | 'max')[]; end: number | null } {
  if (available === null) return { days: [...Array.from({ length: 16 }, (_, i) => i + 1)], end: null };
  const whole = Math.min(16, Math.floor(available));
  const days: (number | 'max')[] = Array.from({ length: whole }, (_, i) => i + 1);
  const end = available - whole > 1 / 24 ? available : null;
  if (end !== null) days.push('max');
  return days.length ? { days, end } : { days: [1], end: null };
}
