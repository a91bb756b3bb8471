// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setFetch } from '../api/http';
import { initialState, page } from './page';
import { handleZelApp, saveFile } from './desktop';
import { keyAction, type KeyInput } from './keyboard';

const APP = { version: '1.3.2', platform: 'linux', port: 8083, wantedPort: 8083, dataDir: '/d', defaultDataDir: '/d', logDir: '/l', land: null, fullscreen: false };

beforeEach(() => page.update(initialState));
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saving a file', () => {
  function spyDownload() {
    const create = vi.fn(() => 'blob:x');
    const revoke = vi.fn();
    Object.assign(URL, { createObjectURL: create, revokeObjectURL: revoke });
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    return { create, revoke, click };
  }

  it('inside the application a cancelled save dialog downloads nothing', async () => {
    page.update({ inApp: true, app: APP });
    const calls: string[] = [];
    setFetch(async (url) => {
      calls.push(url);
      return new Response('{"saved":null}', { status: 200 });
    });
    const d = spyDownload();
    expect(await saveFile('zel-route.gpx', new Blob(['x'], { type: 'application/gpx+xml' }))).toBeNull();
    expect(calls).toEqual(['/api/app/save?name=zel-route.gpx']);
    expect(d.click).not.toHaveBeenCalled();
  });

  it('a failing application save falls back to a download, its URL revoked after 10 s', async () => {
    vi.useFakeTimers();
    page.update({ inApp: true, app: APP });
    setFetch(async () => new Response('{"error":"disk full"}', { status: 500 }));
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const d = spyDownload();
    expect(await saveFile('a.csv', new Blob(['x']))).toBe('a.csv');
    expect(d.click).toHaveBeenCalledOnce();
    vi.advanceTimersByTime(9999);
    expect(d.revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(d.revoke).toHaveBeenCalledWith('blob:x');
  });

  it('in a browser it downloads without asking the application', async () => {
    page.update({ inApp: false, app: null });
    const f = vi.fn();
    setFetch(f);
    const d = spyDownload();
    expect(await saveFile('a.csv', new Blob(['x']))).toBe('a.csv');
    expect(f).not.toHaveBeenCalled();
    expect(d.click).toHaveBeenCalledOnce();
  });
});

describe('zel:app', () => {
  it.each([
    [{ open: 'downloads' }, { dialog: 'downloads' }],
    [{ open: 'settings' }, { dialog: 'settings' }],
    [{ open: 'help' }, { dialog: 'help' }],
    [{ open: 'beer' }, { dialog: null }], // no donation frame in this build
    [{ fullscreen: true }, { fullscreen: true }],
    [{ update: { current: '1', channel: 'beta', available: null, atStart: false, installing: null, error: null } }, { update: { current: '1', channel: 'beta', available: null, atStart: false, installing: null, error: null } }],
    ['nonsense', { dialog: null }],
  ])('%j', (detail, want) => {
    handleZelApp(detail);
    expect(page.getState()).toMatchObject(want);
  });
});

describe('the keyboard', () => {
  const k = (key: string, more: Partial<KeyInput> = {}): KeyInput => ({ key, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, ...more });
  it.each([
    [k('ArrowRight'), 'weather', 'time+3'],
    [k('ArrowDown'), 'weather', 'time-24'],
    [k(' '), 'weather', 'play'],
    [k('1', { code: 'Numpad1' }), 'weather', 'tab-weather'],
    [k('End', { code: 'Numpad1' }), 'weather', 'tab-weather'],
    [k('R', { shiftKey: true }), 'weather', 'field-rain'],
    [k('?', { shiftKey: true }), 'weather', 'help'],
    [k('r'), 'weather', null],
    [k('r'), 'vr', 'route'],
    [k('d', { ctrlKey: true }), 'weather', null],
    [k('p', { altKey: true }), 'weather', null],
    [k('f', { ctrlKey: true }), 'vr', null],
    [k('Q', { shiftKey: true }), 'weather', null],
  ])('%j in %s', (input, mode, want) => {
    expect(keyAction(input, mode as 'weather' | 'vr')).toBe(want);
  });

  it('ignores keys typed into text fields, not those on buttons', () => {
    const input = document.createElement('input');
    const box = Object.assign(document.createElement('input'), { type: 'checkbox' });
    expect(keyAction(k('n', { target: input }), 'weather')).toBeNull();
    expect(keyAction(k('n', { target: box }), 'weather')).toBe('now');
    expect(keyAction(k('Escape', { target: input }), 'weather')).toBe('escape');
    expect(keyAction(k('f', { ctrlKey: true }), 'vr', true)).toBe('fleet-finder');
  });
});
