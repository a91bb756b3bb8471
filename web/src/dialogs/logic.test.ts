import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import type { DownloadsAnswer, ModelInfo, RunsAnswer, Settings } from '../api/types';
import { downloadsNow, forecastLines, gridText, hereLines, nextRun, onDisk, outLines, runsText, savedText, settingsDirty, toggleModel, updateProgress } from './logic';

const fixture = <T>(name: string): T => JSON.parse(readFileSync(new URL(`../../test/fixtures/api/${name}`, import.meta.url), 'utf8')) as T;
const settings = fixture<Settings>('settings.json');
const downloads = fixture<DownloadsAnswer>('downloads.json');
const runs = fixture<RunsAnswer>('runs.json');
const all = ['gfs', 'ecmwf-ifs', 'ecmwf-aifs', 'aigfs', 'gdps', 'icon-eu', 'extra'];

describe('settings', () => {
  it('save only when the edit differs as JSON text; a model toggled twice is unchanged', () => {
    expect(settingsDirty(settings, settings)).toBe(false);
    const once = { ...settings, models: toggleModel(settings.models, 'icon-eu', all) };
    expect(settingsDirty(once, settings)).toBe(true);
    const twice = { ...once, models: toggleModel(once.models, 'icon-eu', all) };
    expect(settingsDirty(twice, settings)).toBe(false);
  });
  it('models keep the fixed order, GFS first and always', () => {
    let m = toggleModel(['gfs'], 'icon-eu', all);
    m = toggleModel(m, 'extra', all);
    m = toggleModel(m, 'ecmwf-ifs', all);
    expect(m).toEqual(['gfs', 'ecmwf-ifs', 'icon-eu', 'extra']);
    expect(toggleModel(m, 'gfs', all)).toEqual(m);
  });
  it('says what was applied', () => {
    const label = (id: string) => id.toUpperCase();
    expect(savedText({ settings, restart: true, applied: { added: ['icon-eu'], removed: ['gdps', 'aigfs'], steps: true, keepDays: true } }, label)).toBe(
      'saved · downloading ICON-EU now · GDPS, AIGFS: runs deleted · the forecast\'s new length downloading · older runs deleted · takes effect at the next start of the app',
    );
    expect(savedText({ settings, restart: false, applied: { added: [], removed: [], steps: false, keepDays: false } }, label)).toBe('saved');
  });
});

describe('the downloads table', () => {
  const now = Date.parse('2026-09-27T13:30:00Z');
  const gfs = downloads.models[0];
  const info = runs.models[0];
  it('now, for the recorded answer', () => {
    expect(downloadsNow(gfs, downloads, info, now, 'utc').map((l) => l.text)).toEqual(['12Z: 1.5/10.0 d available · 0.2 MB/s · in about 12 min, at 13:41', '27/09 12Z coming in: 37 of 161 steps, complete around 17:00']);
    expect(downloadsNow(downloads.models[1], downloads, runs.models[1], now, 'utc')[0].text).toBe('not downloaded: tick it in the settings');
    expect(downloadsNow(downloads.models[1], { ...downloads, fetching: false }, runs.models[1], now, 'utc')[0].text).toBe('the downloads are off in the settings');
    expect(downloadsNow({ ...gfs, retiring: true }, downloads, info, now, 'utc')[0].text).toBe('no longer downloaded: its runs are being deleted');
  });
  it('a long last error is cut to 140 characters', () => {
    const lines = downloadsNow({ ...gfs, status: { ...gfs.status!, pass: null, lastError: 'x'.repeat(300) } }, downloads, info, now, 'utc');
    expect(lines[lines.length - 1].text).toBe(`failed, tried again: ${'x'.repeat(139)}…`);
  });
  it('next run and on disk', () => {
    expect(nextRun(info, Date.parse('2026-09-27T12:00Z'), now, 'utc')).toBe('18Z · 21:30 to 23:00');
    expect(nextRun(info, null, now, 'utc')).toBe('12Z · 15:30 to 17:00');
    expect(onDisk(gfs)).toBe('2.7 GB, 4 runs, from 26/09 18Z');
    expect(onDisk({ ...gfs, disk: { cycles: 1, bytes: 200_000, oldest: '2026-09-27T06:00:00Z', newest: '2026-09-27T06:00:00Z' } })).toBe('1 MB, one run, 27/09 06Z');
    expect(onDisk(downloads.models[1])).toBe('nothing');
  });
  it('the update progress', () => {
    const u = { current: '1', channel: 'stable', available: null, atStart: false, error: null };
    expect(updateProgress({ ...u, installing: { got: 0, total: null } })).toBe('starting the download');
    expect(updateProgress({ ...u, installing: { got: 12_340_000, total: 80_000_000 } })).toBe('downloading: 12.3 of 80.0 MB, then the app restarts');
    expect(updateProgress({ ...u, installing: null })).toBeNull();
  });
});

describe('the weather models dialog', () => {
  // The catalogue's own shapes: IFS runs longer at 00Z and 12Z and comes out later then; ICON-EU
  // publishes every 3 h and the program fetches every 6 h.
  const steps3 = { to: 144, every: 3 };
  const ifs: ModelInfo = {
    ...runs.models[1],
    label: 'ECMWF IFS 0.25°',
    product: '0p25',
    cycles: [0, 6, 12, 18],
    publishedCycles: [0, 6, 12, 18],
    delayMinutes: [453, 456],
    runs: [0, 6, 12, 18].map((hour) => ({
      hour,
      steps: hour % 12 === 0 ? [steps3, { to: 360, every: 6 }] : [steps3],
      leads: hour % 12 === 0 ? 85 : 49,
      delayMinutes: (hour % 12 === 0 ? [453, 456] : [386, 389]) as [number, number],
    })),
    fetched: true,
    newest: null,
  };
  const icon: ModelInfo = { ...runs.models[5], label: 'ICON-EU 0.0625° (Europe)', product: '0p0625', fetched: false, newest: null };
  const gfs = runs.models[0];
  it.each([
    ['GFS', gfs, '0.25° · 28 km', 'global'],
    ['a product read from its label', { ...gfs, product: 'gdps', label: 'Canada GDPS 0.15°' }, '0.15° · 17 km', 'global'],
    ['ICON-EU, its region from the label', icon, '0.0625° · 7.0 km', 'Europe: 29.5°N to 70.5°N, 23.5°W to 62.5°E'],
    ['a regional model without a bracketed region', { ...icon, label: 'ICON-EU 0.0625°' }, '0.0625° · 7.0 km', '29.5°N to 70.5°N, 23.5°W to 62.5°E'],
  ] as const)('the grid of %s', (_, m, spacing, area) => expect(gridText(m)).toEqual({ spacing, area }));

  it('the runs a day and the published cycles skipped', () => {
    expect(runsText(gfs)).toEqual({ perDay: '4 a day: 00, 06, 12, 18 UTC', skipped: null });
    expect(runsText(icon)).toEqual({ perDay: '4 a day: 00, 06, 12, 18 UTC', skipped: 'skipped: 03, 09, 15, 21 UTC, published but not downloaded' });
  });

  it('the forecast, grouped by cycle hour when the steps differ', () => {
    expect(forecastLines(gfs)).toEqual(['10 days (240 h), hourly to 120 h, every 3 h to 240 h']);
    expect(forecastLines(ifs)).toEqual(['00Z, 12Z: 15 days (360 h), every 3 h to 144 h, every 6 h to 360 h', '06Z, 18Z: 6 days (144 h), every 3 h to 144 h']);
  });

  // GFS of the fixture: 3 h 30 to 5 h after the cycle.
  it.each([
    ['between two runs', '2026-09-27T11:30:00Z', gfs, ['3 h 30 to 5 h after', 'next: 12Z from 15:30']],
    ['while 06Z comes out', '2026-09-27T10:00:00Z', gfs, ['3 h 30 to 5 h after', '06Z coming out, until 11:00']],
    ['while 12Z comes out', '2026-09-27T16:10:00Z', gfs, ['3 h 30 to 5 h after', '12Z coming out, until 17:00']],
    ['at the end of the window, the next run', '2026-09-27T17:00:00Z', gfs, ['3 h 30 to 5 h after', 'next: 18Z from 21:30']],
    ['across midnight', '2026-09-27T23:40:00Z', gfs, ['3 h 30 to 5 h after', 'next: 00Z from 03:30']],
    // IFS: 7 h 30 to 7 h 40 at 00Z and 12Z, 6 h 25 to 6 h 30 at 06Z and 18Z
    ['IFS by cycle hour, 06Z out', '2026-09-27T12:27:00Z', ifs, ['00Z, 12Z: 7 h 30 to 7 h 40 after', '06Z, 18Z: 6 h 25 to 6 h 30 after', '06Z coming out, until 12:30']],
    ['IFS by cycle hour, 12Z next', '2026-09-27T13:00:00Z', ifs, ['00Z, 12Z: 7 h 30 to 7 h 40 after', '06Z, 18Z: 6 h 25 to 6 h 30 after', 'next: 12Z from 19:30']],
  ] as const)('when a run is out: %s', (_, at, m, want) => expect(outLines(m, Date.parse(at), 'utc')).toEqual(want));

  it('what is here', () => {
    expect(hereLines(gfs)).toEqual(['27/09 12Z, to 36 h', 'downloaded as it comes out']);
    expect(hereLines(ifs)).toEqual(['none yet', 'downloaded as it comes out']);
    expect(hereLines(icon)).toEqual(['not downloaded']);
    expect(hereLines({ ...icon, newest: { cycle: '2026-09-26T06:00:00Z', leads: 93, maxLead: 120 } })).toEqual(['26/09 06Z, to 120 h', 'not downloaded']);
  });
});
