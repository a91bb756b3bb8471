// The page's registries: the places the panels, the dialogs, the keyboard and the map read, and the
// features (router, game, races, boat, readout, map) fill as they start. They hold plain records
// and chains and import no React at run time, so a feature writes here without importing the
// panel that shows what it wrote, and a panel reads here without knowing which feature filled it.
import type { ReactNode } from 'react';
import type { DialogName, PageState } from './page';
import type { HudTab, SideTab } from './storage';
import type { KeyAction } from './keyboard';

// The main panel's tabs the router owns: the router and the routes (panels/Hud.tsx).
export const hudTabContent: Partial<Record<HudTab, () => ReactNode>> = {};

// The side panel's tabs: route, day, polar, speeds, weather (panels/Side.tsx).
export const sideTabContent: Partial<Record<SideTab, () => ReactNode>> = {};

// The reading tools' parts under the dock's notes (the readout, the time ruler), in order
// (panels/Dock.tsx).
export const dockParts: (() => ReactNode)[] = [];

// Dialogs of the parts that own them (races, following the game, the alarm's message, the fleet
// finder), shown by dialogs/AppDialogs.tsx in place of its own.
export const dialogContent: Partial<Record<DialogName, () => ReactNode>> = {};

// What following the game locks in the router panel, and the titles of the sail and tack selects
// while the game drives them (state/locks.ts builds them).
export interface RouterLocks {
  locked: boolean; // start, departure, boat, sail, tack, stamina
  options: boolean;
  gameAutosail: boolean; // the game's own autosail, while it gives the options
  sailTitle: string | null;
  tackTitle: string | null;
}

export const NO_LOCKS: RouterLocks = { locked: false, options: false, gameAutosail: false, sailTitle: null, tackTitle: null };

// Rows other parts add to the router tab (the race line and following the game above, the alarms
// below), and what following the game locks (route/panel/RouterPanel.tsx reads them).
export const routerRows: { top?: () => ReactNode; bottom?: () => ReactNode; locks: (s: PageState) => RouterLocks } = { locks: () => NO_LOCKS };

// The open route as the readout, the weather table and the polar chart follow it: its number of
// points, its first and last times and the boat's state at a time; null while no route's answer is
// open (the router fills it).
export interface RouteState {
  t: number;
  lat: number;
  lon: number;
  heading: number;
  twa: number;
  steer: 'heading' | 'twa';
  tack: 'port' | 'starboard';
  sail: number;
  speed: number;
  foils: number;
  twd: number;
  tws: number;
  stamina: number;
  penalty: number;
  index: number; // of the route point it starts from
}

export interface OpenRoute {
  points: number;
  start: number; // NaN without points
  end: number;
  at: (t: number) => RouteState | null;
}

export const openRoute: { of: (s: Pick<PageState, 'routing'>) => OpenRoute | null } = { of: () => null };

// Parts that own a game-mode key register its action here (router, races, fleet …); the keyboard
// and the toolbar run it.
const actionHandlers = new Map<KeyAction, () => void>();
export const hasKeyAction = (a: KeyAction) => actionHandlers.has(a);
export function onKeyAction(action: KeyAction, run: () => void): () => void {
  actionHandlers.set(action, run);
  return () => {
    if (actionHandlers.get(action) === run) actionHandlers.delete(action);
  };
}
export function runKeyAction(a: KeyAction): void {
  actionHandlers.get(a)?.();
}

// Escape goes down a chain, highest priority first, until a handler takes it (returns true): a
// waypoint being dragged off the route's line (ESCAPE.drag), an open dialog, then an aim
// (ESCAPE.aim), the readout following the route's boat (ESCAPE.readout), the buoy (ESCAPE.buoy),
// the open route (ESCAPE.route).
//
// A click on the map goes to the click handlers, highest priority first: an armed aim (CLICK.aim:
// the player asked for the next click, whatever lies under it), then the game's boats, the drawn
// routes and their boats, the gates, the buoy; when none takes it, the buoy is put there.

export const ESCAPE = { drag: 105, dialog: 100, aim: 40, readout: 30, buoy: 20, route: 10 } as const;
export const CLICK = { aim: 1000 } as const;

type Handler<A extends unknown[]> = { priority: number; run: (...a: A) => boolean };

class Chain<A extends unknown[]> {
  private handlers: Handler<A>[] = [];

  add(priority: number, run: (...a: A) => boolean): () => void {
    const h = { priority, run };
    this.handlers.push(h);
    this.handlers.sort((a, b) => b.priority - a.priority);
    return () => {
      this.handlers = this.handlers.filter((x) => x !== h);
    };
  }

  // True when a handler took it.
  run(...a: A): boolean {
    for (const h of [...this.handlers]) if (h.run(...a)) return true;
    return false;
  }
}

export const escapeChain = new Chain<[]>();

export interface MapClick {
  lat: number;
  lon: number;
  point: { x: number; y: number };
}

export const mapClicks = new Chain<[MapClick]>();
