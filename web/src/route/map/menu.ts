// The map's context menu in game mode: what a right click targets (the first that is there, in
// order), its head line and its entries, each disabled with its reason when it cannot run.

export type MenuTarget =
  | { kind: 'fleet'; name: string; lat: number; lon: number }
  | { kind: 'route'; id: string; lat: number; lon: number; t: number; sail: number | null; tack: 'port' | 'starboard' | null; stamina: number | null; drawn: boolean }
  | { kind: 'best'; lat: number; lon: number; t: number }
  | { kind: 'alternative'; lat: number; lon: number; t: number }
  | { kind: 'isochrone'; lat: number; lon: number; t: number }
  | { kind: 'map'; lat: number; lon: number };

// The hits found under the pointer; the menu takes the first of them in this order. The bare map
// only within latitude 85.
export function menuTarget(hits: { fleet?: MenuTarget | null; route?: MenuTarget | null; best?: MenuTarget | null; alternative?: MenuTarget | null; isochrone?: MenuTarget | null }, at: { lat: number; lon: number } | null): MenuTarget | null {
  for (const k of ['fleet', 'route', 'best', 'alternative', 'isochrone'] as const) {
    const h = hits[k];
    if (h) return h;
  }
  return at && Math.abs(at.lat) <= 85 ? { kind: 'map', lat: at.lat, lon: at.lon } : null;
}

export type MenuAction = 'routeFromHere' | 'sailThis' | 'sailThisVia' | 'startHere' | 'destination' | 'waypoint' | 'hide';

export interface MenuEntry {
  action: MenuAction;
  label: string;
  disabled: string | null; // the reason
}

export interface MenuContext {
  hasDestination: boolean;
  runsKnown: boolean;
  computing: boolean;
  following: boolean;
}

const WHAT: Record<MenuTarget['kind'], string> = { fleet: 'the boat', route: 'the route', best: 'this way', alternative: 'this way', isochrone: 'the isochrone', map: '' };

// The head after the position: when the target's boat is there, or when the router leaves.
export function menuHead(target: MenuTarget, departure: string, time: (ms: number) => string): string {
  if ('t' in target) return `when ${WHAT[target.kind]} is there ${time(target.t)}`;
  return target.kind === 'fleet' ? target.name : `leaves ${departure}`;
}

export function menuEntries(target: MenuTarget, ctx: MenuContext): MenuEntry[] {
  const routeReason = !ctx.hasDestination ? 'set the destination first' : !ctx.runsKnown ? 'the runs are not known yet' : ctx.computing ? 'a route is being computed' : null;
  const entries: MenuEntry[] = [{ action: 'routeFromHere', label: 'route from here', disabled: routeReason }];
  if (target.kind === 'fleet') return entries;
  if (target.kind === 'best' || target.kind === 'alternative') {
    const reason = !ctx.runsKnown ? 'the runs are not known yet' : ctx.computing ? 'a route is being computed' : null;
    entries.push({ action: 'sailThis', label: 'sail this route', disabled: reason }, { action: 'sailThisVia', label: 'sail this route and route from here', disabled: reason ?? (ctx.hasDestination ? null : 'set the destination first') });
  }
  entries.push(
    { action: 'startHere', label: 'start from here', disabled: ctx.following ? 'the router follows the game' : null },
    { action: 'destination', label: 'set as destination', disabled: null },
    { action: 'waypoint', label: 'add a waypoint', disabled: null },
  );
  if (target.kind === 'route' && target.drawn) entries.push({ action: 'hide', label: 'hide this route', disabled: null });
  return entries;
}
