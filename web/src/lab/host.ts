// The lab host: the user's own plug-ins from the lab folder, loaded as script modules when the page
// starts, each handed a frozen host object through which it adds toolbar buttons (with a shortcut),
// opens dialogs, reads a frozen snapshot of the page's state, listens for changes of state and
// time, moves the displayed time and calls the local API. A plug-in runs with the page's full
// rights: the check of its API paths guards against mistakes, it is no sandbox.
import { createStore, type Store } from '../state/store';

export const HOST_VERSION = 1;

// The keys the page keeps for itself.
export const PAGE_KEYS: ReadonlySet<string> = new Set([...'abcdefghijklmnoprstvx', '1', '2', '3', '4', '?', ' ', '+', '=', '-']);

export type PluginState = { kind: 'loading' } | { kind: 'loaded' } | { kind: 'host'; wanted: number | null } | { kind: 'failed'; message: string };

export interface LabPlugin {
  name: string;
  title: string;
  version: string | null;
  state: PluginState;
}

export interface LabTool {
  plugin: string;
  key: string; // plug-in, "/", the tool's id
  title: string;
  icon: string;
  shortcut: string | null;
  onClick: () => void;
}

export interface LabDialog {
  id: number;
  plugin: string;
  title: string;
  render: (el: HTMLElement) => unknown;
}

export interface LabStore {
  plugins: LabPlugin[] | null; // null until the listing was read (and while the lab is hidden)
  tools: LabTool[];
  dialogs: LabDialog[];
}

// The page's state as the host hands it on (each part compared by identity).
export interface HostState {
  race: { id: string; name: string } | null;
  boat: unknown;
  routes: unknown;
  openRoute: { id: string; serverId: string | null; request: unknown; response: unknown; model: string; cycle: string | null } | null;
  boatOptions: unknown;
  time: string;
  theme: string;
  units: unknown;
  model: string;
  cycle: string | null;
  mode: 'vr' | 'weather';
}

export interface LabHost {
  readonly version: number;
  addTool(tool: { id: string; onClick: () => void; title?: unknown; icon?: unknown; key?: unknown }): void;
  openDialog(d: { render: (el: HTMLElement) => unknown; title?: unknown }): { close(): void };
  readonly state: unknown;
  on(event: string, listener: (v: unknown) => void): () => void;
  setTime(text: string): void;
  api: { get(path: string): Promise<unknown>; post(path: string, body?: unknown): Promise<unknown> };
}

export interface LabDeps {
  fetch: (url: string, init?: RequestInit) => Promise<Response>;
  importModule: (url: string) => Promise<{ default?: unknown }>;
  console: Pick<Console, 'log' | 'warn' | 'error'>;
  setTime: (ms: number) => void;
  addKeyListener: (fn: (e: KeyboardEvent) => void) => void;
}

interface ListedPlugin {
  name?: unknown;
  title?: unknown;
  version?: unknown;
  entry?: unknown;
  host?: unknown;
  error?: unknown;
}

// The module's address: the name and each segment of the entry URL-encoded.
export const moduleUrl = (name: string, entry: string) => `/api/lab/${encodeURIComponent(name)}/${entry.split('/').map(encodeURIComponent).join('/')}`;

const messageOf = (e: unknown) => (e instanceof Error ? `${e.name}: ${e.message}` : String(e));

// A select counts as a text field except for a printable key other than space; range, checkbox,
// radio and button inputs never do.
export function isLabTextField(target: EventTarget | null, key: string): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== 'string') return false;
  const tag = el.tagName.toLowerCase();
  if (tag === 'textarea' || el.isContentEditable) return true;
  if (tag === 'select') return !(key.length === 1 && key !== ' ');
  if (tag !== 'input') return false;
  return !['range', 'checkbox', 'radio', 'button'].includes(((el as HTMLInputElement).type || 'text').toLowerCase());
}

// Copies frozen at every level. The copy of an object handed in, and of each of its members, is
// made once and kept while the object lives (a new list of the same routes reuses their copies);
// deeper levels are copied with their parent, so a large answer costs no bookkeeping per point.
export class FrozenCopies {
  private copies = new WeakMap<object, unknown>();

  of<T>(v: T, kept = 2): T {
    if (v === null || typeof v !== 'object') return v;
    if (kept > 0) {
      const known = this.copies.get(v as object);
      if (known !== undefined) return known as T;
    }
    let copy: unknown;
    if (ArrayBuffer.isView(v)) copy = Object.freeze(Array.from(v as unknown as ArrayLike<number>));
    else if (Array.isArray(v)) {
      copy = Object.freeze(v.map((x) => this.of(x, kept - 1)));
    } else if (v instanceof Date) copy = Object.freeze(new Date(v.getTime()));
    else {
      const o: Record<string, unknown> = {};
      for (const k in v as object) if (Object.hasOwn(v as object, k)) o[k] = this.of((v as Record<string, unknown>)[k], kept - 1);
      copy = Object.freeze(o);
    }
    if (kept > 0) this.copies.set(v as object, copy);
    return copy as T;
  }
}

const sameRecord = <T extends object>(a: T | null, b: T | null): boolean => {
  if (a === b) return true;
  if (!a || !b) return false;
  const ka = Object.keys(a) as (keyof T)[];
  return ka.length === Object.keys(b).length && ka.every((k) => Object.is(a[k], b[k]));
};

export function sameHostState(a: HostState, b: HostState): boolean {
  for (const k of Object.keys(b) as (keyof HostState)[]) {
    if (k === 'race' || k === 'openRoute') {
      if (!sameRecord(a[k] as object | null, b[k] as object | null)) return false;
    } else if (!Object.is(a[k], b[k])) return false;
  }
  return true;
}

type Listener = { plugin: string; event: 'state' | 'time'; fn: (v: unknown) => void };

export class LabRuntime {
  readonly store: Store<LabStore> = createStore<LabStore>({ plugins: null, tools: [], dialogs: [] });
  private current: HostState | null = null;
  private snap: unknown = null;
  private copies = new FrozenCopies();
  private listeners: Listener[] = [];
  private keys = false;
  private nextDialog = 1;

  constructor(private deps: LabDeps) {}

  // The page's state on each render; listeners hear of a change.
  setState(next: HostState): void {
    const prev = this.current;
    if (prev && sameHostState(prev, next)) return;
    this.current = next;
    this.snap = null;
    const timeMoved = !prev || prev.time !== next.time;
    for (const l of [...this.listeners]) {
      if (l.event === 'state' || timeMoved) this.call(l, l.event === 'state' ? this.snapshot() : next.time);
    }
  }

  private call(l: Listener, v: unknown): void {
    try {
      l.fn(v);
    } catch (e) {
      this.deps.console.error(`lab plugin ${l.plugin}: a listener of ${l.event}`, e);
    }
  }

  snapshot(): unknown {
    const s = this.current;
    if (!s) throw new Error('the lab host has no state yet');
    if (this.snap) return this.snap;
    const c = this.copies;
    const route = s.openRoute;
    this.snap = Object.freeze({
      race: s.race ? Object.freeze({ id: s.race.id, name: s.race.name }) : null,
      boat: c.of(s.boat),
      routes: c.of(s.routes),
      openRoute: route ? this.routeRecord(route) : null,
      boatOptions: s.boatOptions,
      time: s.time,
      theme: s.theme,
      units: c.of(s.units),
      model: s.model,
      cycle: s.cycle,
      mode: s.mode,
    });
    return this.snap;
  }

  // The open route's record; its request and answer are copied when a plug-in first reads them (an
  // answer can hold megabytes of isochrones).
  private routeRecord(route: NonNullable<HostState['openRoute']>): unknown {
    const c = this.copies;
    return Object.freeze({
      id: route.id,
      serverId: route.serverId,
      get request() {
        return c.of(route.request);
      },
      get response() {
        return c.of(route.response);
      },
      model: route.model,
      cycle: route.cycle,
    });
  }

  // ---- loading --------------------------------------------------------------------------------

  async load(): Promise<void> {
    let listed: ListedPlugin[];
    try {
      const r = await this.deps.fetch('/api/lab');
      if (!r.ok) return;
      const j = (await r.json()) as { plugins?: unknown };
      listed = Array.isArray(j?.plugins) ? (j.plugins as ListedPlugin[]) : [];
    } catch {
      return;
    }
    const items = listed.filter((p) => p && typeof p.name === 'string');
    this.store.update({
      plugins: items.map((p) => ({ name: p.name as string, title: typeof p.title === 'string' && p.title ? p.title : (p.name as string), version: typeof p.version === 'string' ? p.version : null, state: { kind: 'loading' } })),
    });
    await Promise.all(items.map((p) => this.loadOne(p)));
  }

  private setPlugin(name: string, state: PluginState): void {
    this.store.update((s) => ({ plugins: (s.plugins ?? []).map((p) => (p.name === name ? { ...p, state } : p)) }));
  }

  private async loadOne(p: ListedPlugin): Promise<void> {
    const name = p.name as string;
    const c = this.deps.console;
    if (p.error !== undefined && p.error !== null) {
      c.warn(`lab plugin ${name}: ${String(p.error)}`);
      return this.setPlugin(name, { kind: 'failed', message: String(p.error) });
    }
    if (p.host !== HOST_VERSION) {
      const wanted = typeof p.host === 'number' ? p.host : null;
      c.warn(`lab plugin ${name}: needs host ${wanted ?? '?'}, this page has ${HOST_VERSION}`);
      return this.setPlugin(name, { kind: 'host', wanted });
    }
    const entry = typeof p.entry === 'string' ? p.entry : '';
    try {
      const mod = await this.deps.importModule(moduleUrl(name, entry));
      if (typeof mod?.default !== 'function') {
        const message = `${entry} has no default export to call`;
        c.error(`lab plugin ${name} failed`, new Error(message));
        return this.setPlugin(name, { kind: 'failed', message });
      }
      await (mod.default as (h: LabHost) => unknown)(this.hostFor(name));
      c.log(['lab plugin', name, typeof p.version === 'string' ? p.version : '', 'loaded'].filter(Boolean).join(' '));
      this.setPlugin(name, { kind: 'loaded' });
    } catch (e) {
      c.error(`lab plugin ${name} failed`, e);
      this.setPlugin(name, { kind: 'failed', message: messageOf(e) });
    }
  }

  // ---- the host object ------------------------------------------------------------------------

  hostFor(plugin: string): LabHost {
    const snapshot = () => this.snapshot();
    const listen = (l: Listener) => {
      this.listeners.push(l);
      return () => {
        this.listeners = this.listeners.filter((x) => x !== l);
      };
    };
    const call = async (method: 'GET' | 'POST', path: unknown, body?: unknown) => {
      if (typeof path !== 'string' || !path.startsWith('/api/') || path.includes('..')) throw new Error(`the lab host calls the API under /api/ only, not ${String(path)}`);
      const init: RequestInit = method === 'POST' ? { method, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body ?? null) } : { method };
      const r = await this.deps.fetch(path, init);
      const text = await r.text();
      if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text.slice(0, 200)}`);
      return text === '' ? null : (JSON.parse(text) as unknown);
    };
    return Object.freeze({
      version: HOST_VERSION,
      addTool: (tool: Parameters<LabHost['addTool']>[0]) => this.addTool(plugin, tool),
      openDialog: (d: Parameters<LabHost['openDialog']>[0]) => this.openDialog(plugin, d),
      get state() {
        return snapshot();
      },
      on: (event: string, fn: (v: unknown) => void) => {
        if ((event !== 'state' && event !== 'time') || typeof fn !== 'function') throw new Error(`on: no event ${event}`);
        return listen({ plugin, event, fn });
      },
      setTime: (text: string) => {
        const ms = typeof text === 'string' ? Date.parse(text) : NaN;
        if (!Number.isFinite(ms)) throw new Error(`setTime: not a time: ${String(text)}`);
        this.deps.setTime(ms);
      },
      api: Object.freeze({ get: (path: string) => call('GET', path), post: (path: string, body?: unknown) => call('POST', path, body) }),
    });
  }

  addTool(plugin: string, tool: Parameters<LabHost['addTool']>[0]): void {
    if (!tool || typeof tool.id !== 'string' || !tool.id || typeof tool.onClick !== 'function') throw new Error('addTool needs an id and an onClick');
    const key = `${plugin}/${tool.id}`;
    const others = this.store.getState().tools.filter((x) => x.key !== key);
    let shortcut: string | null = typeof tool.key === 'string' && tool.key.length === 1 ? tool.key.toLowerCase() : null;
    if (shortcut !== null && (!/^[a-z0-9]$/.test(shortcut) || PAGE_KEYS.has(shortcut))) {
      this.deps.console.warn(`lab plugin ${plugin}: the key ${shortcut} is the page's, ${tool.id} has none`);
      shortcut = null;
    } else if (shortcut !== null && others.some((x) => x.shortcut === shortcut)) {
      this.deps.console.warn(`lab plugin ${plugin}: the key ${shortcut} is taken, ${tool.id} has none`);
      shortcut = null;
    }
    const onClick = tool.onClick;
    const added: LabTool = {
      plugin,
      key,
      title: tool.title !== undefined && tool.title !== null ? String(tool.title) : tool.id,
      icon: tool.icon !== undefined && tool.icon !== null ? String(tool.icon) : '',
      shortcut,
      onClick: () => {
        try {
          onClick();
        } catch (e) {
          this.deps.console.error(`lab plugin ${plugin}: the tool ${tool.id}`, e);
        }
      },
    };
    const tools = this.store.getState().tools;
    const at = tools.findIndex((x) => x.key === key);
    this.store.update({ tools: at < 0 ? [...tools, added] : tools.map((x, i) => (i === at ? added : x)) });
    if (!this.keys) {
      this.keys = true;
      this.deps.addKeyListener((e) => this.keyDown(e));
    }
  }

  // A shortcut runs its tool and keeps the key from the page; while a plug-in's dialog is open the
  // keys are the dialog's.
  keyDown(e: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'altKey' | 'metaKey' | 'target' | 'preventDefault' | 'stopImmediatePropagation'>): boolean {
    if (e.shiftKey || e.ctrlKey || e.altKey || e.metaKey || e.key.length !== 1 || isLabTextField(e.target, e.key)) return false;
    if (this.store.getState().dialogs.length > 0) return false;
    const k = e.key.toLowerCase();
    const tool = this.store.getState().tools.find((x) => x.shortcut === k);
    if (!tool) return false;
    e.preventDefault();
    e.stopImmediatePropagation();
    tool.onClick();
    return true;
  }

  openDialog(plugin: string, d: Parameters<LabHost['openDialog']>[0]): { close(): void } {
    if (!d || typeof d.render !== 'function') throw new Error('openDialog needs a render');
    const id = this.nextDialog++;
    const dialog: LabDialog = { id, plugin, title: d.title !== undefined && d.title !== null ? String(d.title) : plugin, render: d.render };
    this.store.update((s) => ({ dialogs: [...s.dialogs, dialog] }));
    return { close: () => this.closeDialog(id) };
  }

  closeDialog(id: number): void {
    this.store.update((s) => ({ dialogs: s.dialogs.filter((x) => x.id !== id) }));
  }

  // A dialog's drawing, once when it opens; its cleanup when it closes.
  renderDialog(d: LabDialog, el: HTMLElement): () => void {
    let cleanup: unknown;
    try {
      cleanup = d.render(el);
    } catch (e) {
      this.deps.console.error(`lab plugin ${d.plugin}: its dialog`, e);
      el.textContent = `the plugin failed to draw its dialog: ${e instanceof Error ? e.message : String(e)}`;
    }
    return () => {
      if (typeof cleanup === 'function') {
        try {
          (cleanup as () => void)();
        } catch (e) {
          this.deps.console.error(`lab plugin ${d.plugin}: closing its dialog`, e);
        }
      }
      el.replaceChildren();
    };
  }
}
