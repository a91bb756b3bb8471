// The dialogs' computed texts: the settings' save state and what was applied, the downloads
// table's "now", "next run" and "on disk" cells, and the update's progress.
import type { Download, DownloadsAnswer, ModelInfo, ModelStorage, Settings, SettingsAnswer, UpdateStatus } from '../api/types';
import { t } from '../state/messages';
import { cycleDay, formatClock, type Zone } from '../state/time';
import { estimate, passShare, passText } from '../panels/downloads';
import { cycleHours, delaysOf, ms } from '../state/runs';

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

// ---- The weather models dialog ------------------------------------------------------------------

// A degree of latitude on the ground.
const KM_PER_DEGREE = 111.32;
const two = (n: number) => String(n).padStart(2, '0');
const hoursText = (hours: number[]) => hours.map(two).join(', ');
const trimmed = (n: number, digits: number) => String(Number(n.toFixed(digits)));

// The grid's spacing in degrees: from the product ("0p25", "0p0625"), else from the label ("0.15°").
export function gridDegrees(m: Pick<ModelInfo, 'product' | 'label'>): number | null {
  const p = /(\d+)p(\d+)/.exec(m.product ?? '');
  if (p) return Number(`${p[1]}.${p[2]}`);
  const l = /(\d+(?:\.\d+)?)°/.exec(m.label);
  return l ? Number(l[1]) : null;
}

const latText = (v: number) => `${trimmed(Math.abs(v), 2)}°${v < 0 ? 'S' : 'N'}`;
const lonText = (v: number) => `${trimmed(Math.abs(v), 2)}°${v < 0 ? 'W' : 'E'}`;

// "0.25° · 28 km" and "global", or the region of the label's brackets and its box.
export function gridText(m: Pick<ModelInfo, 'product' | 'label' | 'coverage'>): { spacing: string; area: string } {
  const deg = gridDegrees(m);
  const km = deg === null ? null : deg * KM_PER_DEGREE;
  const spacing = deg === null || km === null ? '' : t('models.grid', { degrees: trimmed(deg, 4), km: km < 10 ? km.toFixed(1) : Math.round(km) });
  const c = m.coverage;
  if (!c) return { spacing, area: t('models.global') };
  const box = t('models.area', { south: latText(c.south), north: latText(c.north), west: lonText(c.west), east: lonText(c.east) });
  const region = /\(([^)]+)\)\s*$/.exec(m.label)?.[1];
  return { spacing, area: region && region !== 'AI' ? t('models.region', { region, area: box }) : box };
}

// "4 a day: 00, 06, 12, 18 UTC", and the published hours this program does not fetch.
export function runsText(m: Pick<ModelInfo, 'cycles' | 'publishedCycles'>): { perDay: string; skipped: string | null } {
  const hours = [...m.cycles].sort((a, b) => a - b);
  const skipped = (m.publishedCycles ?? []).filter((h) => !hours.includes(h)).sort((a, b) => a - b);
  return { perDay: t('models.perDay', { n: hours.length, hours: hoursText(hours) }), skipped: skipped.length ? t('models.skipped', { hours: hoursText(skipped) }) : null };
}

// Lines of "{hours}: {text}" by cycle hour, or the one text when every hour has the same.
function byHour(m: Pick<ModelInfo, 'cycles'>, text: (hour: number) => string): string[] {
  const groups = new Map<string, number[]>();
  for (const h of [...m.cycles].sort((a, b) => a - b)) {
    const x = text(h);
    if (x) groups.set(x, [...(groups.get(x) ?? []), h]);
  }
  if (groups.size <= 1) return [...groups.keys()];
  return [...groups].map(([x, hours]) => t('models.byHour', { hours: hours.map((h) => `${two(h)}Z`).join(', '), text: x }));
}

function forecastOf(m: Pick<ModelInfo, 'runs'>, hour: number): string {
  const r = m.runs.find((x) => x.hour === hour);
  if (!r || r.steps.length === 0) return '';
  const last = r.steps[r.steps.length - 1].to;
  const steps = r.steps.map((s) => (s.every === 1 ? t('models.hourly', { to: s.to }) : t('models.every', { n: s.every, to: s.to }))).join(', ');
  return t('models.forecast', { days: trimmed(last / 24, 1), to: last, steps });
}

// "10 days (240 h), hourly to 120 h, every 3 h to 240 h", by cycle hour when the hours differ.
export const forecastLines = (m: Pick<ModelInfo, 'cycles' | 'runs'>) => byHour(m, (h) => forecastOf(m, h));

// Minutes after the cycle as "3 h 30" or "5 h".
function afterText(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const mi = minutes % 60;
  return mi ? `${h} h ${two(mi)}` : `${h} h`;
}

// When a run is out: "{from} to {to} after" (by cycle hour when the delays differ), then the run
// coming out now and until when, or the next one and from when (delays rounded out to 5 minutes,
// as the downloads dialog writes them).
export function outLines(m: ModelInfo, now: number, zone: Zone): string[] {
  const delays = (h: number) => {
    const [early, late] = delaysOf(m, h);
    return [down5(early), up5(late)] as const;
  };
  const lines = byHour(m, (h) => {
    const [from, to] = delays(h);
    return t('models.out', { from: afterText(from), to: afterText(to) });
  });
  const hours = cycleHours(m);
  const day = Math.floor(now / (24 * HOUR)) * 24 * HOUR;
  const cycles: number[] = [];
  for (let k = -2; k <= 2; k++) for (const h of hours) cycles.push(day + k * 24 * HOUR + h * HOUR);
  cycles.sort((a, b) => a - b);
  const span = (c: number) => {
    const [from, to] = delays(new Date(c).getUTCHours());
    return [c + from * MINUTE, c + to * MINUTE] as const;
  };
  const out = cycles.filter((c) => span(c)[0] <= now && now < span(c)[1]).pop();
  const next = cycles.find((c) => span(c)[0] > now);
  const hour = (c: number) => two(new Date(c).getUTCHours());
  if (out !== undefined) lines.push(t('models.comingOut', { hour: hour(out), time: formatClock(span(out)[1], zone) }));
  else if (next !== undefined) lines.push(t('models.next', { hour: hour(next), time: formatClock(span(next)[0], zone) }));
  return lines;
}

// What is here: the newest run and its last lead, or "none yet" / "not downloaded"; a model the
// program fetches is downloaded as each run comes out.
export function hereLines(m: Pick<ModelInfo, 'newest' | 'fetched'>): string[] {
  const lines = [m.newest ? t('models.newest', { cycle: cycleDay(ms(m.newest.cycle)), lead: m.newest.maxLead }) : m.fetched === false ? t('models.notFetched') : t('models.noneYet')];
  if (m.fetched === false) {
    if (m.newest) lines.push(t('models.notFetched'));
  } else lines.push(t('models.asItComes'));
  return lines;
}
