import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import type { Download, FetchStatus, RunsAnswer } from '../api/types';
import { gameBlend } from './blend';
import { runsTable } from './runs';
import { estimate, passText, stripLines } from './downloads';
import { runLine } from './fields';
import { fieldAvailable, toggleField, type Overlay } from '../state/fields';

const at = (s: string) => Date.parse(s);
const fixture = <T>(name: string): T => JSON.parse(readFileSync(new URL(`../../test/fixtures/api/${name}`, import.meta.url), 'utf8')) as T;
const runs = fixture<RunsAnswer>('runs.json');
const fetchStatus = fixture<FetchStatus>('fetch.json');

describe("the game's blend", () => {
  const loaded = [at('2026-09-27T00:00Z'), at('2026-09-27T06:00Z')];
  it('00Z and 06Z, delay 6.5 h, blend 3 h: at 14:00 half of 06Z', () => {
    const b = gameBlend(loaded, 6.5, 3, at('2026-09-27T14:00Z'));
    expect(b).toMatchObject({ run: loaded[1], from: loaded[0], share: 0.5, start: at('2026-09-27T12:30Z'), end: at('2026-09-27T15:30Z') });
  });
  it('at 16:00 06Z alone; 12Z blends in from 18:30 to 21:30', () => {
    const b = gameBlend(loaded, 6.5, 3, at('2026-09-27T16:00Z'));
    expect(b).toMatchObject({ run: loaded[1], from: null, share: 1, next: { cycle: at('2026-09-27T12:00Z'), start: at('2026-09-27T18:30Z'), end: at('2026-09-27T21:30Z') } });
  });
  it('before any run is due the oldest is in force, alone', () => {
    expect(gameBlend(loaded, 6.5, 3, at('2026-09-27T03:00Z'))).toMatchObject({ run: loaded[0], from: null, share: 1 });
    expect(gameBlend([], 6.5, 3, 0)).toBeNull();
  });
});

describe('the runs table', () => {
  const table = (r: RunsAnswer, now: string, gameMode = false) => runsTable({ runs: r, now: at(now), zone: 'utc', gameMode }).map((x) => [x.label, `${x.received}/${x.expected}`, x.state]);
  it('the recorded answer at 13:30', () => {
    expect(table(runs, '2026-09-27T13:30Z')).toEqual([
      ['27/09 00Z', '161/161', 'loaded'],
      ['27/09 06Z', '161/161', 'shown'],
      ['27/09 12Z', '37/161', 'arriving'],
      ['27/09 18Z', '0/161', 'due 21:30–23:00'],
    ]);
  });
  it('a run with none becomes "not fetched" two hours after its earliest time', () => {
    const quiet = { ...runs, available: [], fetch: { ...runs.fetch, cycle: null } };
    expect(table(quiet, '2026-09-27T17:29Z')[2][2]).toBe('due 15:30–17:00');
    expect(table(quiet, '2026-09-27T17:31Z')[2][2]).toBe('not fetched');
  });
  it('the shown run still arriving, and the routed run in the game mode', () => {
    const arriving = { ...runs, fetch: { ...runs.fetch, cycle: '2026-09-27T06:00:00Z', complete: false } };
    const rows = runsTable({ runs: arriving, now: at('2026-09-27T13:30Z'), zone: 'utc', gameMode: true });
    expect(rows[1].state).toBe('shown · arriving · routes up to 9 d');
    expect(rows[1].title).toBe('shown · arriving · routes up to 9 d; still being published: its forecast hours are added as they come in, the last about 5 h after the cycle');
  });
  it('a model without cycle hours steps 0, 6, 12, 18 and expects 129 without a schedule', () => {
    const bare = { ...runs, expectedLeads: undefined, fetch: { ...runs.fetch, expected: 0, cycle: null }, models: runs.models.map((m) => (m.id === 'gfs' ? { ...m, cycles: [], runs: [] } : m)) } as unknown as RunsAnswer;
    const rows = runsTable({ runs: { ...bare, fetch: { ...bare.fetch, expected: undefined as unknown as number } }, now: at('2026-09-27T13:30Z'), zone: 'utc', gameMode: false });
    expect(rows.map((r) => r.label)).toEqual(['27/09 00Z', '27/09 06Z', '27/09 12Z', '27/09 18Z']);
    expect(rows[3].expected).toBe(129);
  });
});

describe('pass texts', () => {
  const now = at('2026-09-27T13:30:00Z');
  it('of the recorded fetch status', () => {
    expect(fetchStatus.passes.map((p) => passText(p, now))).toEqual(['12Z: 1.5/10.0 d available · 0.2 MB/s', 'the land and the coasts: 41 of 118 MB · 0.3 MB/s']);
  });
  const d = (what: string, more: Partial<Download> = {}): Download => ({ model: 'gfs', cycle: '2026-09-27T12:00:00Z', what, done: 3, total: 10, bytes: 0, since: '2026-09-27T13:29:59Z', hours: null, toHours: null, ...more });
  it.each([
    [d('load'), 'reading 12Z for the map'],
    [d('wind'), 'downloading 12Z: 3 of 10 hours'],
    [d('display'), 'clouds, rain and temperature of 12Z: 3 of 10 hours'],
    [d('load', { model: 'land', cycle: null }), 'reading the land index'],
    [d('land', { model: 'land', cycle: null, total: 0 }), 'the land and the coasts: starting'],
    [d('wind', { bytes: 5e6, since: '2026-09-27T13:29:58Z' }), 'downloading 12Z: 3 of 10 hours · 2.5 MB/s'],
    [d('wind', { bytes: 5e6, since: '2026-09-27T13:29:58.5Z' }), 'downloading 12Z: 3 of 10 hours'],
  ])('%#', (pass, text) => {
    expect(passText(pass, now)).toBe(text);
  });
});

describe('the strip', () => {
  it('lists the other passes, then the warnings in order', () => {
    const lines = stripLines({ runs, status: fetchStatus, now: at('2026-09-27T13:30Z'), gameMode: false, zone: 'utc' });
    expect(lines.map((l) => l.text)).toEqual(['the land and the coasts: 41 of 118 MB · 0.3 MB/s', 'the map shows 06Z: 12Z is out and not shown yet']);
  });
  it('the game ahead of the shown run comes first; an old run; the land pending; errors of the shown model and the land', () => {
    const old = { ...runs, loaded: [runs.loaded[0]], gameActiveCycle: '2026-09-27T06:00:00Z', fetch: { ...runs.fetch, cycle: null } } as RunsAnswer;
    const status: FetchStatus = { passes: [], errors: [{ model: 'gfs', error: 'mirror down' }, { model: 'land', error: 'no file host' }, { model: 'icon-eu', error: 'x' }], land: null, landPending: true };
    expect(stripLines({ runs: old, status, now: at('2026-09-27T15:00Z'), gameMode: true, zone: 'utc' }).map((l) => l.text)).toEqual([
      'the game sails 06Z, not downloaded yet: the map and the router still read 00Z',
      'GFS 0.25° could not be downloaded: mirror down; trying again',
      'The land and the coasts could not be downloaded: no file host; trying again',
    ]);
    expect(stripLines({ runs: old, status: { ...status, errors: [] }, now: at('2026-09-27T15:00Z'), gameMode: false, zone: 'utc' }).map((l) => l.text)).toEqual([
      'the weather shown is 00Z, 15 h old',
      'the land index is not in yet: routes ignore the land until it is',
    ]);
  });
});

describe('the estimate', () => {
  const since = '2026-09-27T13:00:00Z';
  it.each([
    [30, 120, 60, ' · in about 3 min, at 13:04'],
    [30, 120, 2, ''],
    [0, 120, 60, ''],
    [120, 120, 60, ''],
    [110, 120, 60, ' · in a moment'],
  ])('%d of %d after %d s', (done, total, seconds, text) => {
    expect(estimate({ done, total, since }, at(since) + seconds * 1000, 'utc')).toBe(text);
  });
});

describe('fields', () => {
  const o = (overlay: Overlay['overlay'], overlayOn = true): Overlay => ({ overlay, overlayOn });
  it.each([
    [o('wind'), 'wind', o('wind', false)],
    [o('wind'), 'rain', o('rain')],
    [o('clouds'), 'rain', o('clouds-rain')],
    [o('clouds-rain'), 'rain', o('clouds')],
    [o('clouds-rain'), 'clouds', o('rain')],
    [o('clouds', false), 'rain', o('rain')],
    [o('temp'), 'pressure', o('pressure')],
  ])('%j choosing %s', (from, f, want) => {
    expect(toggleField(from, f as Overlay['overlay'])).toEqual(want);
  });

  it('is available when the run has it', () => {
    const run = { ...runs.loaded[0], onDemand: undefined, fields: { clouds: 161, rain: 10, temp: 161 } };
    expect(['wind', 'pressure', 'clouds', 'rain', 'temp', 'diff'].map((f) => fieldAvailable(run, f as Overlay['overlay'], false))).toEqual([true, true, true, false, true, false]);
    expect(fieldAvailable({ ...run, hasMsl: false }, 'pressure', false)).toBe(false);
    expect(fieldAvailable({ ...run, onDemand: ['rain'] }, 'rain', false)).toBe(true);
  });

  it('the run line in the game mode', () => {
    const blend = gameBlend([at('2026-09-27T00:00Z'), at('2026-09-27T06:00Z')], 6.5, 3, at('2026-09-27T14:00Z'));
    expect(runLine({ modelLabel: 'GFS 0.25°', run: runs.loaded[1], gameMode: true, gameCycle: at('2026-09-27T00:00Z'), blend, loading: 'wind' })).toBe(
      'GFS 0.25° 06Z: the run on the map, in the readout and routed on; the game still sails 00Z · the game blends 06Z into its wind now: 50 % of it, 00Z the rest (loading the wind…)',
    );
    expect(runLine({ modelLabel: 'GFS 0.25°', run: runs.loaded[1], gameMode: false, gameCycle: at('2026-09-27T12:00Z'), blend, loading: null })).toBe('GFS 0.25° 06Z: the run on the map, in the readout and routed on');
  });
});
