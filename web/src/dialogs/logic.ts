// The dialogs' computed texts: the settings' save state and what was applied, the downloads
// table's "now", "next run" and "on disk" cells, and the update's progress.
import type { Download, DownloadsAnswer, ModelInfo, ModelStorage, Settings, SettingsAnswer, UpdateStatus } from '../api/types';
import { t } from '../state/messages';
import { cycleDay, formatClock, type Zone } from '../state/time';
import { estimate, passShare, passText } from '../panels/downloads';
import { cycleHours, delaysOf, ms } from '../panels/runs';

const HOUR = 3_600_000;
const MINUTE = 60_000;

export const MODEL_ORDER = ['gfs', 'ecmwf-ifs', 'ecmwf-aifs', 'aigfs', 'gdps', 'icon-eu'];

// "save" is enabled only when the edit differs from the saved settings as JSON text.
export const settingsDirty = (edit: Settings | null, saved: Settings | null) => !!edit && !!saved && JSON.stringify(edit) !== JSON.stringify(saved);

// Toggling a model keeps the list in the fixed order (others after, as listed), GFS always in.
export function toggleModel(models: string[], id: string, all: string[]): string[] {
  if (id === 'gfs') return models;
  const on = models.includes(id) ? models.filter((m) => m !== id) : [...models, id];
  const order = [...MODEL_ORDER, ...all.filter((m) => !MODEL_ORDER.includes(m))];
  return ['gfs', ...order.filter((m) => m !== 'gfs' && on.includes(m)), ...on.filter((m) => m !== 'gfs' && !order.includes(m))];
}

export function savedText(a: SettingsAnswer, label: (id: string) => string): string {
  const parts = [t('settings.saved')];
  if (a.applied.added.length) parts.push(t('settings.applied.added', { models: a.applied.added.map(label).join(', ') }));
  if (a.applied.removed.length) parts.push(t('settings.applied.removed', { models: a.applied.removed.map(label).join(', ') }));
  if (a.applied.steps) parts.push(t('settings.applied.steps'));
  if (a.applied.keepDays) parts.push(t('settings.applied.keepDays'));
  if (a.restart) parts.push(t('settings.restart'));
  return parts.join(' · ');
}

export interface NowLine {
  text: string;
  share: number | null;
}

const cut = (s: string, n: number) => (s.length > n ? `${s.slice(0, n - 1)}…` : s);
const up5 = (m: number) => Math.ceil(m / 5) * 5;
const down5 = (m: number) => Math.floor(m / 5) * 5;

function passLine(p: Download, now: number, zone: Zone): NowLine {
  return { text: passText(p, now) + estimate(p, now, zone), share: passShare(p) };
}

export function downloadsNow(m: ModelStorage, d: DownloadsAnswer, info: ModelInfo | undefined, now: number, zone: Zone): NowLine[] {
  if (m.retiring) return [{ text: t('downloads.retiring'), share: null }];
  if (!m.fetched) return [{ text: d.fetching ? t('downloads.notTicked') : t('downloads.off'), share: null }];
  const lines: NowLine[] = [];
  const s = m.status;
  if (s?.pass) lines.push(passLine(s.pass, now, zone));
  if (m.onDemand) lines.push(passLine(m.onDemand, now, zone));
  if (!s?.cycle) lines.push({ text: t('downloads.looking'), share: null });
  else {
    const c = ms(s.cycle);
    const cycle = cycleDay(c);
    const around = formatClock(c + up5(delaysOf(info, new Date(c).getUTCHours())[1]) * MINUTE, zone);
    if (s.complete) lines.push({ text: t('downloads.complete', { cycle, leads: s.leads }), share: null });
    else if (s.publishing) lines.push({ text: t('downloads.comingIn', { cycle, leads: s.leads, expected: s.expected, time: around }), share: null });
    else if (s.pass) lines.push({ text: t('downloads.completeAround', { cycle, time: around }), share: null });
    else lines.push({ text: t('downloads.partial', { cycle, leads: s.leads, expected: s.expected }), share: null });
  }
  if (s?.lastError) lines.push({ text: t('downloads.failed', { error: cut(s.lastError, 140) }), share: null });
  return lines;
}

// The first cycle after the newest seen (or after now less the latest delay) among the model's
// cycle hours of the days −1 to +2.
export function nextRun(info: ModelInfo | undefined, newestSeen: number | null, now: number, zone: Zone): string {
  const hours = cycleHours(info);
  const latest = Math.max(...hours.map((h) => delaysOf(info, h)[1]));
  const after = newestSeen ?? now - latest * MINUTE;
  const day = Math.floor(now / (24 * HOUR)) * 24 * HOUR;
  for (let k = -1; k <= 2; k++) {
    for (const h of hours) {
      const c = day + k * 24 * HOUR + h * HOUR;
      if (c > after) {
        const [early, late] = delaysOf(info, h);
        return t('downloads.next', { hour: String(h).padStart(2, '0'), from: formatClock(c + down5(early) * MINUTE, zone), to: formatClock(c + up5(late) * MINUTE, zone) });
      }
    }
  }
  return '';
}

export function sizeText(bytes: number): string {
  if (bytes >= 1e9) return t('downloads.gb', { n: (bytes / 1e9).toFixed(1) });
  return t('downloads.mb', { n: Math.max(1, Math.round(bytes / 1e6)) });
}

export function onDisk(m: ModelStorage): string {
  if (!m.disk || m.disk.cycles === 0) return t('downloads.nothing');
  const runs = m.disk.cycles === 1 ? t('downloads.oneRun', { cycle: cycleDay(ms(m.disk.newest)) }) : t('downloads.runs', { n: m.disk.cycles, oldest: cycleDay(ms(m.disk.oldest)) });
  return `${sizeText(m.disk.bytes)}, ${runs}`;
}

export function updateProgress(u: UpdateStatus | null): string | null {
  if (!u?.installing) return null;
  if (!u.installing.got) return t('update.starting');
  const mb = (b: number) => (b / 1e6).toFixed(1);
  return t('update.downloading', { got: mb(u.installing.got), total: u.installing.total ? mb(u.installing.total) : '?' });
}
