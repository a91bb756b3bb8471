// What the downloads say: a pass's text (by the kind of work, the fetch status's `what`), the
// forecast bar under the toolbar, the strip above the readout with its warnings, and the
// downloads dialog's estimate.
import type { Download, FetchStatus, RunsAnswer } from '../api/types';
import { t } from '../state/messages';
import { cycleHour, formatClock, type Zone } from '../state/time';
import { ms, modelLabel, shownRun } from '../state/runs';

const HOUR = 3_600_000;

export function rate(d: Download, now: number): string {
  const seconds = (now - ms(d.since)) / 1000;
  if (!(seconds >= 2) || d.bytes <= 0) return '';
  return t('pass.rate', { mb: (d.bytes / 1e6 / seconds).toFixed(1) });
}

export function passText(d: Download, now: number): string {
  const r = rate(d, now);
  if (d.model === 'land') {
    if (d.what === 'load') return t('pass.landLoad');
    if (d.total > 0) return t('pass.land', { done: d.done, total: d.total, rate: r });
    return t('pass.landStart');
  }
  const cycle = d.cycle ? cycleHour(ms(d.cycle)) : '?';
  if (d.what === 'load') return t('pass.load', { cycle });
  if (d.what === 'wind' && d.hours !== null && d.toHours !== null && d.toHours > 0) {
    return t('pass.windDays', { cycle, days: (d.hours / 24).toFixed(1), total: (d.toHours / 24).toFixed(1), rate: r });
  }
  if (d.what === 'display') return t('pass.display', { cycle, done: d.done, total: d.total, rate: r });
  return t('pass.wind', { cycle, done: d.done, total: d.total, rate: r });
}

// A pass's share for a progress bar: hours of hours for a wind pass that gives them, else done of
// total; a loading pass counts as full.
export function passShare(d: Download): number {
  if (d.what === 'load') return 1;
  if (d.what === 'wind' && d.hours !== null && d.toHours) return Math.min(1, d.hours / d.toHours);
  return d.total > 0 ? Math.min(1, d.done / d.total) : 0;
}

export interface ForecastBar {
  model: string;
  cycle: string;
  text: string;
  share: number;
  pass: Download | null;
}

// Shown while the shown model's newest cycle is being fetched and is not complete.
export function forecastBar(runs: RunsAnswer | null, status: FetchStatus): ForecastBar | null {
  const f = runs?.fetch;
  if (!runs || !f?.cycle || f.complete) return null;
  const pass = status.passes.find((p) => p.model === runs.model && p.what === 'wind' && p.cycle === f.cycle) ?? null;
  const model = modelLabel(runs, runs.model);
  const cycle = cycleHour(ms(f.cycle));
  if (pass && pass.hours !== null && pass.toHours) {
    return { model, cycle, pass, share: passShare(pass), text: t('forecast.days', { days: (pass.hours / 24).toFixed(1), total: (pass.toHours / 24).toFixed(1) }) };
  }
  if (!pass && !f.publishing && f.leads === 0) return null;
  const expected = f.expected || runs.expectedLeads || 0;
  return { model, cycle, pass, share: expected > 0 ? f.leads / expected : 0, text: t('forecast.leads', { leads: f.leads, expected }) };
}

export interface StripLine {
  text: string;
  share: number | null; // a bar, for passes
  kind: 'pass' | 'warning' | 'error';
}

export interface StripInput {
  runs: RunsAnswer | null;
  status: FetchStatus;
  now: number;
  gameMode: boolean;
  zone: Zone;
}

export function stripLines({ runs, status, now, gameMode }: StripInput): StripLine[] {
  const shownModel = runs?.model ?? 'gfs';
  const bar = forecastBar(runs, status);
  const order = (d: Download) => (d.model === shownModel ? 0 : d.model === 'land' ? 1 : 2);
  const passes = status.passes.filter((p) => p !== bar?.pass).sort((a, b) => order(a) - order(b));
  const lines: StripLine[] = passes.map((p) => ({
    text: p.model === 'land' ? passText(p, now) : `${modelLabel(runs, p.model)} · ${passText(p, now)}`,
    share: passShare(p),
    kind: 'pass',
  }));
  const shown = shownRun(runs);
  if (runs && shown) {
    const shownCycle = ms(shown.cycle);
    const game = ms(runs.gameActiveCycle);
    const loadedGame = runs.loaded.some((r) => ms(r.cycle) === game);
    const newest = ms(runs.fetch?.cycle);
    const shownText = cycleHour(shownCycle);
    if (gameMode && runs.model === 'gfs' && game > shownCycle && !loadedGame) {
      lines.push({ kind: 'warning', share: null, text: t('strip.gameAhead', { game: cycleHour(game), shown: shownText }) });
    } else if (newest > shownCycle && status.passes.some((p) => p.model === runs.model)) {
      lines.push({ kind: 'warning', share: null, text: t('strip.newer', { shown: shownText, newest: cycleHour(newest) }) });
    } else if (now - shownCycle > 14 * HOUR) {
      lines.push({ kind: 'warning', share: null, text: t('strip.old', { shown: shownText, hours: Math.floor((now - shownCycle) / HOUR) }) });
    }
  }
  const landPass = status.passes.some((p) => p.model === 'land');
  const landError = status.errors.some((e) => e.model === 'land');
  if (status.landPending && !landPass && !landError) lines.push({ kind: 'warning', share: null, text: t('strip.landPending') });
  for (const e of status.errors) {
    if (e.model !== shownModel && e.model !== 'land') continue;
    const what = e.model === 'land' ? t('strip.land') : modelLabel(runs, e.model);
    lines.push({ kind: 'error', share: null, text: t('strip.error', { what, error: e.error }) });
  }
  return lines;
}

// The downloads dialog's estimate for a pass: after 3 s and while 0 < done < total.
export function estimate(d: { done: number; total: number; since: string }, now: number, zone: Zone): string {
  const elapsed = (now - ms(d.since)) / 1000;
  if (!(elapsed >= 3) || d.done <= 0 || d.done >= d.total) return '';
  const remaining = ((d.total - d.done) * elapsed) / d.done;
  if (remaining < 60) return t('estimate.moment');
  return t('estimate.about', { min: Math.round(remaining / 60), time: formatClock(now + remaining * 1000, zone) });
}
