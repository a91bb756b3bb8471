import { describe, expect, it, vi } from 'vitest';
import { page } from '../state/page';
import { DEFAULT_VIEW } from '../state/view';
import { readout } from './state';
import { readNow, type ReadoutApi } from './request';
import type { WindReadout } from '../api/types';
import type { RunsAnswer } from '../api/types';

const wind = (speedKt: number): WindReadout => ({ lat: 0, lon: 0, time: '2026-09-27T12:00:00Z', leadHours: 12, speedKt, direction: 90, mslHpa: 1012, cloudPct: 10, rainMmH: 0, tempC: 20, snow: 0, model: 'gfs', cycle: '2026-09-27T00:00:00Z', run: null, blend: null });
const runs = { models: [{ id: 'icon-eu', label: 'ICON-EU 0.0625° (Europe)', coverage: { west: -23.5, east: 62.5, south: 29.5, north: 70.5 } }], loaded: [] } as unknown as RunsAnswer;

describe('a reading', () => {
  it('asks the wind at the buoy, then the boat at that wind; the old boat answer stays, stale, meanwhile', async () => {
    page.update({ mode: 'vr', runs, boats: { boats: [{ id: 'imoca', name: 'IMOCA 60', status: 'current' }], options: [], sails: [], gameRules: {} }, view: { ...DEFAULT_VIEW, time: Date.parse('2026-09-27T12:00Z'), buoy: { lat: 45.123456, lon: -10 } } });
    let release: (v: unknown) => void = () => {};
    const api: ReadoutApi = {
      wind: vi.fn(() => Promise.resolve(wind(12.5))),
      speed: vi.fn(() => new Promise((r) => (release = r))) as never,
    };
    readout.update({ boat: { name: 'old' } as never });
    const reading = readNow(new AbortController().signal, api);
    await vi.waitFor(() => expect(api.speed).toHaveBeenCalled());
    expect(api.wind).toHaveBeenCalledWith({ lat: 45.123456, lon: -10, time: Date.parse('2026-09-27T12:00Z'), model: 'gfs', game: true, windStep: 3 }, expect.anything());
    expect(api.speed).toHaveBeenCalledWith('imoca', { tws: 12.5, options: 'lhrfpwmjca', stamina: 100 }, expect.anything());
    expect(readout.getState()).toMatchObject({ source: 'buoy', boat: { name: 'old' }, boatStale: true, wind: { speedKt: 12.5 } });
    release({ name: 'IMOCA 60' });
    await reading;
    expect(readout.getState()).toMatchObject({ boat: { name: 'IMOCA 60' }, boatStale: false });
  });

  it("shows a regional model's outside answer as its note", async () => {
    page.update((s) => ({ mode: 'weather', view: { ...s.view, model: 'icon-eu', buoy: { lat: 45, lon: -30 } } }));
    const api: ReadoutApi = { wind: () => Promise.reject(new Error('outside ICON-EU 0.0625° (Europe): longitude -30 is outside the grid')), speed: vi.fn() as never };
    await readNow(new AbortController().signal, api);
    expect(readout.getState()).toMatchObject({ note: 'outside ICON-EU 0.0625° (Europe only)', error: null, wind: null });
    expect(api.speed).not.toHaveBeenCalled();
  });

  it('drops the answers of an aborted reading', async () => {
    page.update((s) => ({ view: { ...s.view, model: 'gfs' } }));
    readout.update({ wind: null, error: null });
    const c = new AbortController();
    const api: ReadoutApi = { wind: () => new Promise((r) => setTimeout(() => r(wind(30)), 5)), speed: vi.fn() as never };
    const reading = readNow(c.signal, api);
    c.abort();
    await reading;
    expect(readout.getState().wind).toBe(null);
  });
});
