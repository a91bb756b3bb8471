import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import type { DownloadsAnswer, RunsAnswer, Settings } from '../api/types';
import { downloadsNow, nextRun, onDisk, savedText, settingsDirty, toggleModel, updateProgress } from './logic';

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
