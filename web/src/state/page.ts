// The page's state: one store (state/store.ts) with the slices below. Later parts add their slices
// here rather than keeping a store of their own. `persist` writes the persisted
// slices back to local storage at each change; state/hash.ts writes the fragment.
import type { AppInfo, FetchStatus, RunsAnswer, Settings, UpdateStatus } from '../api/types';
import { EMPTY_FETCH } from '../api/types';
import type { GameBoat } from '../api/game';
import type { BoatsAnswer, RacesAnswer } from '../api/boats';
import { createStore, useSelector } from './store';
import { DEFAULT_SETUP, type RouteSetup } from './setup';
import { writeBool, writeJson, writeRaw, type HudTab, type Language, type MapMode, type Mode, type SideTab, type Theme } from './storage';
import type { RoutingSlice } from './routing';
import { EMPTY_ROUTING } from './routing';
import { DEFAULT_ROUTER_VIEW, DEFAULT_VIEW, type RouterView, type ViewState } from './view';
import { EMPTY_GAME, type GameSlice } from './game';

export type DialogName = 'settings' | 'downloads' | 'models' | 'update' | 'help' | 'acknowledgements' | 'support' | 'races' | 'follow' | 'alarm' | 'fleet-finder';
export type HelpTab = 'weather' | 'map' | 'router' | 'routes';

export interface PageState {
  mode: Mode | null;
  language: Language;
  theme: Theme;
  systemDark: boolean;
  mapMode: MapMode;
  view: ViewState;
  setup: RouteSetup;
  router: RouterView;
  startIsGameFix: boolean;
  clock: number; // now, to the minute; moves every minute
  playing: boolean;
  hud: { open: boolean; tab: HudTab };
  side: { open: boolean; tab: SideTab; width: number; height: number };
  dialog: DialogName | null;
  helpTab: HelpTab;
  // First-run cards: the welcome was answered, the weather card was put aside.
  welcomed: boolean;
  gettingWeatherDone: boolean;
  updateShown: boolean;
  runs: RunsAnswer | null;
  runsAsked: boolean;
  cmpRuns: RunsAnswer | null;
  gameBoat: GameBoat | null;
  boats: BoatsAnswer | null;
  races: RacesAnswer | null;
  fetchStatus: FetchStatus;
  fetchStatusAt: number;
  fetchStatusAsked: boolean; // the fetch status answered, or failed, at least once
  app: AppInfo | null | undefined; // undefined: not asked yet; null: a plain browser
  inApp: boolean; // the window flag of the desktop application
  fullscreen: boolean;
  settings: Settings | null;
  update: UpdateStatus | null;
  notes: Record<string, string>; // the dock's note line, by source
  vertical: boolean;
  // The coast tile archives the map found (the map probes them).
  coastArchives: { osm: boolean; gshhg: boolean };
  // The router's search, the kept routes and the open one.
  routing: RoutingSlice;
  // The game link, following, the fleet and the wrong-sail alarm.
  game: GameSlice;
}

export const initialState: PageState = {
  mode: null,
  language: 'system',
  theme: 'auto',
  systemDark: true,
  mapMode: 'app',
  view: DEFAULT_VIEW,
  setup: DEFAULT_SETUP,
  router: DEFAULT_ROUTER_VIEW,
  startIsGameFix: false,
  clock: Math.floor(Date.now() / 60000) * 60000,
  playing: false,
  hud: { open: false, tab: 'weather' },
  side: { open: false, tab: 'route', width: 420, height: 45 },
  dialog: null,
  helpTab: 'weather',
  welcomed: true,
  gettingWeatherDone: false,
  updateShown: false,
  runs: null,
  runsAsked: false,
  cmpRuns: null,
  gameBoat: null,
  boats: null,
  races: null,
  fetchStatus: EMPTY_FETCH,
  fetchStatusAt: 0,
  fetchStatusAsked: false,
  app: undefined,
  inApp: false,
  fullscreen: false,
  settings: null,
  update: null,
  notes: {},
  vertical: false,
  coastArchives: { osm: false, gshhg: false },
  routing: EMPTY_ROUTING,
  game: EMPTY_GAME,
};

export const page = createStore<PageState>(initialState);

export const usePage = <T>(select: (s: PageState) => T) => useSelector(page, select);

export function setView(change: Partial<ViewState>): void {
  page.update((s) => ({ view: { ...s.view, ...change } }));
}

export function setSetup(change: Partial<RouteSetup>): void {
  page.update((s) => ({ setup: { ...s.setup, ...change } }));
}

export function setNote(source: string, text: string | null): void {
  page.update((s) => {
    if ((s.notes[source] ?? null) === text) return {};
    const notes = { ...s.notes };
    if (text === null) delete notes[source];
    else notes[source] = text;
    return { notes };
  });
}

export const resolvedTheme = (s: Pick<PageState, 'theme' | 'systemDark'>): 'light' | 'dark' => (s.theme === 'auto' ? (s.systemDark ? 'dark' : 'light') : s.theme);

const GAME_TABS: SideTab[] = ['route', 'day', 'polar', 'speeds', 'weather'];

// The side panel's tabs in the mode, and the one shown (the stored tab when the mode has it, else its first).
export const sideTabs = (mode: PageState['mode']): SideTab[] => (mode === 'vr' ? GAME_TABS : ['weather']);
export function shownSideTab(s: Pick<PageState, 'mode' | 'side'>): SideTab | null {
  if (!s.side.open) return null;
  const tabs = sideTabs(s.mode);
  return tabs.includes(s.side.tab) ? s.side.tab : tabs[0];
}

// Writes the persisted slices back to local storage whenever they change.
export function persist(): () => void {
  let prev = page.getState();
  return page.subscribe(() => {
    const s = page.getState();
    if (s.mode !== prev.mode && s.mode) writeRaw('zel.mode', s.mode);
    if (s.theme !== prev.theme) writeRaw('zel.theme', s.theme);
    if (s.mapMode !== prev.mapMode) writeRaw('zel.mapMode', s.mapMode);
    if (s.view.units !== prev.view.units) writeJson('zel.units', s.view.units);
    if (s.view.fps !== prev.view.fps) writeRaw('zel.fps', s.view.fps);
    if (s.view.coast !== prev.view.coast) writeRaw('zel.coast', s.view.coast);
    if (s.view.model !== prev.view.model) writeRaw('zel.model', s.view.model);
    const a = s.setup;
    const b = prev.setup;
    if (a.boat !== b.boat || a.opt !== b.opt || a.sail !== b.sail || a.tack !== b.tack || a.stamina !== b.stamina) {
      writeJson('zel.boat', { boat: a.boat, opt: a.opt, sail: a.sail, tack: a.tack, stamina: a.stamina });
    }
    if (a.race !== b.race) writeRaw('zel.race', a.race ?? '');
    if (a.steps !== b.steps || a.substep !== b.substep || a.windStep !== b.windStep || a.box !== b.box || a.resolution !== b.resolution || a.staminaOff !== b.staminaOff || a.night !== b.night) {
      writeJson('zel.router', { steps: a.steps, substep: a.substep, windStep: a.windStep, box: a.box, resolution: a.resolution, staminaOff: a.staminaOff, night: a.night });
    }
    if (s.hud !== prev.hud) {
      writeBool('zel.hud.open', s.hud.open);
      writeRaw('zel.hud.tab', s.hud.tab);
    }
    if (s.side !== prev.side) {
      writeBool('zel.side.open', s.side.open);
      writeRaw('zel.side.tab', s.side.tab);
      writeRaw('zel.side.width', String(Math.round(s.side.width)));
      writeRaw('zel.side.height', String(Math.round(s.side.height)));
    }
    prev = s;
  });
}
