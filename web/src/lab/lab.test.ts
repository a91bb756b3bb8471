import { describe, expect, it, vi } from 'vitest';
import { LabRuntime, isLabTextField, moduleUrl, type HostState, type LabDeps, type LabHost } from './host';

const answer = (status: number, body: unknown) => new Response(body === undefined ? null : typeof body === 'string' ? body : JSON.stringify(body), { status });

function runtime(listing: unknown, modules: Record<string, (h: LabHost) => unknown> = {}, api: (url: string, init?: RequestInit) => Response = () => answer(200, {})) {
  const logs: string[] = [];
  const fetch = vi.fn(async (url: string, init?: RequestInit) => (url === '/api/lab' ? (listing instanceof Response ? listing : answer(200, listing)) : api(url, init)));
  const imported: string[] = [];
  let keyListener: ((e: KeyboardEvent) => void) | null = null;
  const deps: LabDeps = {
    fetch,
    importModule: async (url) => {
      imported.push(url);
      const m = modules[url];
      if (!m) throw new TypeError(`Failed to fetch dynamically imported module: ${url}`);
      return { default: m };
    },
    console: {
      log: (m: string) => logs.push(`log ${m}`),
      warn: (m: string) => logs.push(`warn ${m}`),
      error: (m: string) => logs.push(`error ${m}`),
    },
    setTime: vi.fn(),
    addKeyListener: (fn) => {
      if (keyListener) throw new Error('a second key listener');
      keyListener = fn;
    },
  };
  const lab = new LabRuntime(deps);
  return { lab, logs, fetch, imported, deps, key: () => keyListener };
}

const state = (over: Partial<HostState> = {}): HostState => ({
  race: { id: '779_1', name: 'Défi' },
  boat: { boat: 'imoca', opt: 'lhr' },
  routes: [{ id: 'a', setup: { via: [{ lat: 1, lon: 2 }] } }],
  openRoute: null,
  boatOptions: 'lhr',
  time: '2026-09-27T12:00:00.000Z',
  theme: 'dark',
  units: { speed: 'kt' },
  model: 'gfs',
  cycle: null,
  mode: 'vr',
  ...over,
});

const plugin = (name: string, over: Record<string, unknown> = {}) => ({ name, entry: 'main.js', host: 1, version: '1.0', ...over });

describe('loading the plug-ins', () => {
  it('lists a plug-in for host 2 without importing it', async () => {
    const { lab, logs, imported } = runtime({ host: 1, plugins: [plugin('later', { host: 2 }), plugin('odd', { host: undefined })] });
    await lab.load();
    expect(imported).toEqual([]);
    expect(lab.store.getState().plugins!.map((p) => p.state)).toEqual([
      { kind: 'host', wanted: 2 },
      { kind: 'host', wanted: null },
    ]);
    expect(logs).toEqual(['warn lab plugin later: needs host 2, this page has 1', 'warn lab plugin odd: needs host ?, this page has 1']);
  });

  it.each([
    ['a sub-folder with a space', 'wind tools', 'lib/my tool.js', '/api/lab/wind%20tools/lib/my%20tool.js'],
    ['a name and entry with # and ?', 'a', 'x#y/z?.js', '/api/lab/a/x%23y/z%3F.js'],
  ])('imports from the encoded address: %s', (_, name, entry, url) => expect(moduleUrl(name, entry)).toBe(url));

  it.each([
    ['a failed listing', answer(500, 'no'), null],
    ['a listing that is not JSON', answer(200, '<html>'), null],
    ['a listing without a list', { plugins: 'x' }, []],
  ])('%s', async (_, listing, plugins) => {
    const { lab } = runtime(listing);
    await lab.load();
    expect(lab.store.getState().plugins).toEqual(plugins);
  });

  it('awaits the default export, and tells each failure', async () => {
    let done = false;
    const { lab, logs } = runtime({ plugins: [plugin('ok', { title: 'Okay' }), plugin('bad', { error: 'plugin.json: no entry' }), plugin('throws'), plugin('missing')] }, {
      '/api/lab/ok/main.js': async () => {
        await new Promise((r) => setTimeout(r, 5));
        done = true;
      },
      '/api/lab/throws/main.js': () => {
        throw new RangeError('boom');
      },
    });
    await lab.load();
    expect(done).toBe(true);
    expect(lab.store.getState().plugins).toEqual([
      { name: 'ok', title: 'Okay', version: '1.0', state: { kind: 'loaded' } },
      { name: 'bad', title: 'bad', version: '1.0', state: { kind: 'failed', message: 'plugin.json: no entry' } },
      { name: 'throws', title: 'throws', version: '1.0', state: { kind: 'failed', message: 'RangeError: boom' } },
      { name: 'missing', title: 'missing', version: '1.0', state: { kind: 'failed', message: 'TypeError: Failed to fetch dynamically imported module: /api/lab/missing/main.js' } },
    ]);
    expect(logs.sort()).toEqual(['error lab plugin missing failed', 'error lab plugin throws failed', 'log lab plugin ok 1.0 loaded', 'warn lab plugin bad: plugin.json: no entry'].sort());
  });

  it('fails a module whose default export is not a function', async () => {
    const r = runtime({ plugins: [plugin('p')] });
    r.deps.importModule = async () => ({ default: 42 });
    await r.lab.load();
    expect(r.lab.store.getState().plugins![0].state).toEqual({ kind: 'failed', message: 'main.js has no default export to call' });
  });

  it('has no state before the page rendered once', async () => {
    let seen = '';
    const { lab } = runtime({ plugins: [plugin('p')] }, {
      '/api/lab/p/main.js': (h) => {
        try {
          void h.state;
        } catch (e) {
          seen = (e as Error).message;
        }
      },
    });
    await lab.load();
    expect(seen).toBe('the lab host has no state yet');
  });
});

describe('tools and their shortcuts', () => {
  it('keeps the page\'s keys and gives a free key to the first that asks', () => {
    const { lab, logs, key } = runtime({ plugins: [] });
    const click = vi.fn();
    lab.hostFor('one').addTool({ id: 'a', onClick: click, key: 't' });
    lab.hostFor('two').addTool({ id: 'b', onClick: click, key: 'T' });
    lab.hostFor('one').addTool({ id: 'c', onClick: click, key: 'y', title: 'Why', icon: '<svg/>' });
    lab.hostFor('two').addTool({ id: 'd', onClick: click, key: 'y' });
    lab.hostFor('two').addTool({ id: 'e', onClick: click, key: '%' });
    expect(lab.store.getState().tools.map((x) => [x.key, x.shortcut, x.title, x.icon])).toEqual([
      ['one/a', null, 'a', ''],
      ['two/b', null, 'b', ''],
      ['one/c', 'y', 'Why', '<svg/>'],
      ['two/d', null, 'd', ''],
      ['two/e', null, 'e', ''],
    ]);
    expect(logs).toEqual([
      "warn lab plugin one: the key t is the page's, a has none",
      "warn lab plugin two: the key t is the page's, b has none",
      'warn lab plugin two: the key y is taken, d has none',
      "warn lab plugin two: the key % is the page's, e has none",
    ]);
    expect(key()).not.toBeNull();
  });

  it('replaces a tool of the same id, keeping its key free for itself', () => {
    const { lab, logs } = runtime({ plugins: [] });
    lab.hostFor('p').addTool({ id: 'a', onClick: () => {}, key: 'y' });
    lab.hostFor('p').addTool({ id: 'a', onClick: () => {}, key: 'y', title: 'again' });
    expect(lab.store.getState().tools.map((x) => [x.key, x.shortcut, x.title])).toEqual([['p/a', 'y', 'again']]);
    expect(logs).toEqual([]);
  });

  it.each([
    ['no id', { onClick: () => {} }],
    ['no onClick', { id: 'x' }],
  ])('refuses a tool with %s', (_, tool) => {
    const { lab } = runtime({ plugins: [] });
    expect(() => lab.hostFor('p').addTool(tool as never)).toThrow('addTool needs an id and an onClick');
  });

  const press = (key: string, over: Record<string, unknown> = {}) => ({ key, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false, target: null, preventDefault: vi.fn(), stopImmediatePropagation: vi.fn(), ...over });
  it.each([
    ['the key', press('y'), true],
    ['upper case without shift (caps lock)', press('Y'), true],
    ['with Shift', press('Y', { shiftKey: true }), false],
    ['with Ctrl', press('y', { ctrlKey: true }), false],
    ['in a text field', press('y', { target: { tagName: 'INPUT', type: 'text' } }), false],
    ['on a range input', press('y', { target: { tagName: 'INPUT', type: 'range' } }), true],
    ['on a select', press('y', { target: { tagName: 'SELECT' } }), true],
    ['another key', press('u'), false],
  ])('a shortcut runs its tool: %s', (_, e, runs) => {
    const { lab } = runtime({ plugins: [] });
    const click = vi.fn();
    lab.hostFor('p').addTool({ id: 'a', onClick: click, key: 'y' });
    expect(lab.keyDown(e as never)).toBe(runs);
    expect(click).toHaveBeenCalledTimes(runs ? 1 : 0);
    expect(e.stopImmediatePropagation).toHaveBeenCalledTimes(runs ? 1 : 0);
  });

  it('leaves the keys to an open dialog', () => {
    const { lab } = runtime({ plugins: [] });
    const click = vi.fn();
    lab.hostFor('p').addTool({ id: 'a', onClick: click, key: 'y' });
    lab.hostFor('p').openDialog({ render: () => {} });
    expect(lab.keyDown(press('y') as never)).toBe(false);
    expect(click).not.toHaveBeenCalled();
  });

  it.each([
    ['a select and space', 'SELECT', undefined, ' ', true],
    ['a select and a letter', 'SELECT', undefined, 'a', false],
    ['a checkbox', 'INPUT', 'checkbox', 'a', false],
    ['a number field', 'INPUT', 'number', 'a', true],
    ['a text area', 'TEXTAREA', undefined, 'a', true],
  ])('text fields: %s', (_, tagName, type, key, text) => expect(isLabTextField({ tagName, type } as never, key)).toBe(text));

  it('catches an error of a tool', () => {
    const { lab, logs } = runtime({ plugins: [] });
    lab.hostFor('p').addTool({
      id: 'a',
      onClick: () => {
        throw new Error('x');
      },
    });
    lab.store.getState().tools[0].onClick();
    expect(logs).toEqual(['error lab plugin p: the tool a']);
  });
});

describe('state, events and the API', () => {
  it('calls "time" listeners for the time only, "state" listeners for both', () => {
    const { lab } = runtime({ plugins: [] });
    const h = lab.hostFor('p');
    const onState = vi.fn();
    const onTime = vi.fn();
    h.on('state', onState);
    const off = h.on('time', onTime);
    const s = state();
    lab.setState(s);
    lab.setState({ ...s, race: { id: '779_1', name: 'Défi' } });
    expect([onState.mock.calls.length, onTime.mock.calls.length]).toEqual([1, 1]);
    lab.setState({ ...s, routes: [] });
    expect([onState.mock.calls.length, onTime.mock.calls.length]).toEqual([2, 1]);
    lab.setState({ ...s, routes: [], time: '2026-09-27T13:00:00.000Z' });
    expect([onState.mock.calls.length, onTime.mock.calls.length]).toEqual([3, 2]);
    expect(onTime).toHaveBeenLastCalledWith('2026-09-27T13:00:00.000Z');
    off();
    lab.setState(state());
    expect(onTime).toHaveBeenCalledTimes(2);
    expect(() => h.on('routes', () => {})).toThrow('on: no event routes');
  });

  it('catches a listener\'s error', () => {
    const { lab, logs } = runtime({ plugins: [] });
    lab.hostFor('p').on('state', () => {
      throw new Error('x');
    });
    lab.setState(state());
    expect(logs).toEqual(['error lab plugin p: a listener of state']);
  });

  it('hands out a frozen snapshot, built once per state, its copies reused', () => {
    const { lab } = runtime({ plugins: [] });
    const s = state();
    lab.setState(s);
    const h = lab.hostFor('p');
    const snap = h.state as ReturnType<typeof state>;
    expect(h.state).toBe(snap);
    expect(Object.isFrozen(snap) && Object.isFrozen(snap.boat) && Object.isFrozen((snap.routes as { setup: { via: object[] } }[])[0].setup.via[0])).toBe(true);
    expect(() => {
      'use strict';
      (snap.boat as { boat: string }).boat = 'x';
    }).toThrow();
    expect((s.boat as { boat: string }).boat).toBe('imoca');
    lab.setState({ ...s, time: '2026-09-27T13:00:00.000Z' });
    const next = h.state as ReturnType<typeof state>;
    expect(next).not.toBe(snap);
    expect(next.routes).toBe(snap.routes);
  });

  it('copies the open route\'s answer once, frozen, and keeps the page\'s own', () => {
    const { lab } = runtime({ plugins: [] });
    const response = { isochrones: [[{ lat: 1, lon: 2 }]] };
    const s = state({ openRoute: { id: 'r', serverId: null, request: { days: 5 }, response, model: 'gfs', cycle: null } });
    lab.setState(s);
    const open = (lab.hostFor('p').state as { openRoute: { response: typeof response; request: object } }).openRoute;
    expect(open.response).toEqual(response);
    expect(open.response).not.toBe(response);
    expect(open.response).toBe(open.response);
    expect(Object.isFrozen(open) && Object.isFrozen(open.response.isochrones[0][0]) && Object.isFrozen(open.request)).toBe(true);
    lab.setState({ ...s, openRoute: { ...s.openRoute! } });
    expect((lab.hostFor('p').state as { openRoute: { response: unknown } }).openRoute.response).toBe(open.response);
  });

  it.each([['/tiles/osm.pmtiles'], ['/api/../tiles/osm.pmtiles'], ['api/boats'], [42]])('refuses %s without a request', async (path) => {
    const { lab, fetch } = runtime({ plugins: [] });
    await expect(lab.hostFor('p').api.get(path as string)).rejects.toThrow(`the lab host calls the API under /api/ only, not ${path}`);
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each([
    ['GET', undefined, answer(200, { a: 1 }), { a: 1 }, undefined],
    ['POST', { x: 1 }, answer(200, ''), null, '{"x":1}'],
    ['POST', undefined, answer(204, undefined), null, 'null'],
  ])('%s with %j', async (method, body, reply, want, sent) => {
    const { lab, fetch } = runtime({ plugins: [] }, {}, () => reply);
    const api = lab.hostFor('p').api;
    expect(await (method === 'GET' ? api.get('/api/boats') : api.post('/api/boats', body))).toEqual(want);
    const init = fetch.mock.calls[0][1] as RequestInit;
    expect([init.method, init.body]).toEqual([method, sent]);
    if (method === 'POST') expect(init.headers).toEqual({ 'content-type': 'application/json' });
  });

  it('throws an answer outside 2xx with its first 200 characters', async () => {
    const { lab } = runtime({ plugins: [] }, {}, () => answer(404, 'x'.repeat(300)));
    await expect(lab.hostFor('p').api.get('/api/nope')).rejects.toThrow(`GET /api/nope: 404 ${'x'.repeat(200)}`);
  });

  it('sets the time from ISO text only', () => {
    const { lab, deps } = runtime({ plugins: [] });
    const h = lab.hostFor('p');
    h.setTime('2026-09-27T12:00:00Z');
    expect(deps.setTime).toHaveBeenCalledWith(Date.parse('2026-09-27T12:00:00Z'));
    expect(() => h.setTime('noon')).toThrow('setTime: not a time: noon');
  });

  it('opens dialogs with counted ids and closes them', () => {
    const { lab } = runtime({ plugins: [] });
    const h = lab.hostFor('p');
    const a = h.openDialog({ render: () => {} });
    h.openDialog({ render: () => {}, title: 'Two' });
    expect(lab.store.getState().dialogs.map((d) => [d.id, d.title])).toEqual([[1, 'p'], [2, 'Two']]);
    a.close();
    expect(lab.store.getState().dialogs.map((d) => d.id)).toEqual([2]);
    expect(() => h.openDialog({} as never)).toThrow('openDialog needs a render');
  });

  it('draws a dialog once, runs its cleanup, and shows its failure', () => {
    const { lab, logs } = runtime({ plugins: [] });
    const el = { textContent: '', replaceChildren: vi.fn() } as unknown as HTMLElement;
    const cleanup = vi.fn();
    const close = lab.renderDialog({ id: 1, plugin: 'p', title: 'p', render: () => cleanup }, el);
    close();
    expect(cleanup).toHaveBeenCalledTimes(1);
    lab.renderDialog({ id: 2, plugin: 'p', title: 'p', render: () => { throw new Error('no canvas'); } }, el);
    expect(el.textContent).toBe('the plugin failed to draw its dialog: no canvas');
    expect(logs).toEqual(['error lab plugin p: its dialog']);
  });
});
