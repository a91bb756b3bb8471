// Time as the page shows and takes it: every shown or typed time is in the chosen zone (UTC or the
// browser's local zone); the displayed time is clamped to the shown run, stepped on its 3-hourly
// grid, and played at 0.6 h of forecast per second times the play speed.

export type Zone = 'utc' | 'local';

const HOUR = 3_600_000;

interface Parts {
  y: number;
  mo: number; // 1–12
  d: number;
  h: number;
  mi: number;
  s: number;
}

function partsOf(ms: number, zone: Zone): Parts {
  const t = new Date(ms);
  return zone === 'utc'
    ? { y: t.getUTCFullYear(), mo: t.getUTCMonth() + 1, d: t.getUTCDate(), h: t.getUTCHours(), mi: t.getUTCMinutes(), s: t.getUTCSeconds() }
    : { y: t.getFullYear(), mo: t.getMonth() + 1, d: t.getDate(), h: t.getHours(), mi: t.getMinutes(), s: t.getSeconds() };
}

// The instant of a date and time in the zone; null when the date does not exist (31/02).
function instant(p: Parts, zone: Zone): number | null {
  if (p.mo < 1 || p.mo > 12 || p.d < 1 || p.h > 23 || p.mi > 59 || p.s > 59) return null;
  const days = new Date(Date.UTC(p.y, p.mo, 0)).getUTCDate();
  if (p.d > days) return null;
  return zone === 'utc' ? Date.UTC(p.y, p.mo - 1, p.d, p.h, p.mi, p.s) : new Date(p.y, p.mo - 1, p.d, p.h, p.mi, p.s).getTime();
}

// Typed times: "2026-09-27 21:14" (a T or blanks between), "27/09 21:14" or "27/09/2026 21:14",
// or "21:14" alone (on the reference day), after dropping any leading non-digits. Seconds optional.
export function parseTypedTime(text: string, zone: Zone, reference: number): number | null {
  const s = text.replace(/^\D+/, '').trim();
  const clock = '(\\d{1,2}):(\\d{2})(?::(\\d{2}))?';
  let m = new RegExp(`^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[T\\s]+${clock})?$`).exec(s);
  if (m) return instant({ y: +m[1], mo: +m[2], d: +m[3], h: +(m[4] ?? 0), mi: +(m[5] ?? 0), s: +(m[6] ?? 0) }, zone);
  const ref = partsOf(reference, zone);
  m = new RegExp(`^(\\d{1,2})/(\\d{1,2})(?:/(\\d{2,4}))?(?:\\s+${clock})?$`).exec(s);
  if (m) {
    let y = m[3] === undefined ? ref.y : +m[3];
    if (m[3] !== undefined && m[3].length === 2) y += 2000;
    return instant({ y, mo: +m[2], d: +m[1], h: +(m[4] ?? 0), mi: +(m[5] ?? 0), s: +(m[6] ?? 0) }, zone);
  }
  m = new RegExp(`^${clock}$`).exec(s);
  if (m) return instant({ ...ref, h: +m[1], mi: +m[2], s: +(m[3] ?? 0) }, zone);
  return null;
}

// The zone's short name ("UTC", "CEST", or "local" when the browser gives none).
export function zoneName(zone: Zone, at: number, locale?: string): string {
  if (zone === 'utc') return 'UTC';
  try {
    const part = new Intl.DateTimeFormat(locale, { timeZoneName: 'short' }).formatToParts(new Date(at)).find((p) => p.type === 'timeZoneName');
    return part?.value || 'local';
  } catch {
    return 'local';
  }
}

const two = (n: number) => String(n).padStart(2, '0');

// "Sun 27/09 21:14" in the zone; the weekday in the page's language.
export function formatShown(ms: number, zone: Zone, locale?: string): string {
  const p = partsOf(ms, zone);
  const weekday = new Intl.DateTimeFormat(locale, { weekday: 'short', timeZone: zone === 'utc' ? 'UTC' : undefined }).format(new Date(ms));
  return `${weekday} ${two(p.d)}/${two(p.mo)} ${two(p.h)}:${two(p.mi)}`;
}

export function formatClock(ms: number, zone: Zone): string {
  const p = partsOf(ms, zone);
  return `${two(p.h)}:${two(p.mi)}`;
}

// "2026-09-27 21:14", the form a typed time is edited in.
export function formatEditable(ms: number, zone: Zone): string {
  const p = partsOf(ms, zone);
  return `${p.y}-${two(p.mo)}-${two(p.d)} ${two(p.h)}:${two(p.mi)}`;
}

// A cycle as its hour and Z ("06Z"), and as month, day and hour ("09/27 06Z").
export const cycleHour = (ms: number) => `${two(new Date(ms).getUTCHours())}Z`;
export const cycleDay = (ms: number) => {
  const t = new Date(ms);
  return `${two(t.getUTCDate())}/${two(t.getUTCMonth() + 1)} ${two(t.getUTCHours())}Z`;
};

export interface RunSpan {
  cycle: number; // ms
  lastLead: number; // hours
}

export function runEnd(run: RunSpan): number {
  return run.cycle + run.lastLead * HOUR;
}

export function clampToRun(t: number, run: RunSpan | null): number {
  if (!run) return t;
  return Math.min(Math.max(t, run.cycle), runEnd(run));
}

// Arrows: ±3 h or ±24 h, snapped to the run's 3-hourly grid (forward from the floor, back from the
// ceiling), then clamped to the run.
export function stepTime(t: number, hours: number, run: RunSpan | null): number {
  const origin = run ? run.cycle : 0;
  const grid = 3 * HOUR;
  const k = (t - origin) / grid;
  const base = hours > 0 ? Math.floor(k + 1e-9) : Math.ceil(k - 1e-9);
  return clampToRun(origin + base * grid + hours * HOUR, run);
}

export const PLAY_HOURS_PER_SECOND = 0.6;
export const PLAY_SPEEDS = [1, 3, 6, 9] as const;
export const MAX_FRAME_SECONDS = 0.25;

// One frame of play: the new time, and whether it reached the run's end (playing stops there).
export function playStep(t: number, realSeconds: number, speed: number, run: RunSpan | null): { time: number; ended: boolean } {
  const dt = Math.min(Math.max(realSeconds, 0), MAX_FRAME_SECONDS);
  const next = t + dt * PLAY_HOURS_PER_SECOND * speed * HOUR;
  if (run && next >= runEnd(run)) return { time: runEnd(run), ended: true };
  return { time: next, ended: false };
}

// Starting to play at the run's end starts again from its beginning.
export function playStart(t: number, run: RunSpan | null): number {
  return run && t >= runEnd(run) ? run.cycle : t;
}

export const nextPlaySpeed = (speed: number) => PLAY_SPEEDS[(PLAY_SPEEDS.indexOf(speed as 1) + 1) % PLAY_SPEEDS.length];

export const floorMinute = (ms: number) => Math.floor(ms / 60000) * 60000;
