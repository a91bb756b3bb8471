// The routes list: which kept routes a scope shows, their groups (by model, or the fleet's), their
// order with a heading per race and per run, and the delete confirmation's text.
import { raceKey } from '../../state/setup';
import { t, tn } from '../../state/messages';
import { cycleDay } from '../../state/time';
import type { RouteRecord } from '../../state/routing';

export type Scope = 'race' | 'all';
export const SCOPES: readonly Scope[] = ['race', 'all'];

export interface ListOptions {
  scope: Scope;
  group: string; // "all", a model id or "fleet"
  favorites: boolean;
  race: string | null; // the picked race
  modelLabel: (id: string) => string;
  raceName: (id: string) => string;
}

export type ListLine = { kind: 'race'; text: string } | { kind: 'run'; text: string } | { kind: 'route'; record: RouteRecord; drawable: boolean };

const raceOf = (r: RouteRecord) => (r.setup.race ? raceKey(r.setup.race) : null);
// A route of the picked race (through the race's aliases), or of none when none is picked.
export const ofRace = (r: RouteRecord, race: string | null) => raceOf(r) === (race ? raceKey(race) : null);
export const groupOf = (r: RouteRecord) => (r.setup.fleetBoat ? 'fleet' : r.model || 'gfs');

// GFS first, other models by id, the fleet last.
function groupOrder(a: string, b: string): number {
  const rank = (g: string) => (g === 'gfs' ? 0 : g === 'fleet' ? 2 : 1);
  return rank(a) - rank(b) || (a < b ? -1 : a > b ? 1 : 0);
}

// The group buttons of the routes in scope; none when there is a single group.
export function listGroups(routes: readonly RouteRecord[], scope: Scope, race: string | null): string[] {
  const groups = [...new Set(routes.filter((r) => scope === 'all' || ofRace(r, race)).map(groupOf))].sort(groupOrder);
  return groups.length >= 2 ? groups : [];
}

const cycleMs = (r: RouteRecord) => (r.cycle ? Date.parse(r.cycle) : -Infinity);

// The lines of the list: `routes` in list order (newest first).
export function listLines(routes: readonly RouteRecord[], o: ListOptions): ListLine[] {
  const picked = o.race ? raceKey(o.race) : null;
  const groups = listGroups(routes, o.scope, o.race);
  const order = new Map(routes.map((r, i) => [r.id, i]));
  // Races: the picked one first, then the others by id, the routes of no race last.
  const raceRank = (k: string | null) => (k === picked ? 0 : k === null ? 2 : 1);
  // The sort keys made once per route: the comparisons then only compare numbers and ids.
  const keyed = routes
    .filter((r) => o.scope === 'all' || ofRace(r, o.race))
    .filter((r) => o.group === 'all' || !groups.includes(o.group) || groupOf(r) === o.group)
    .filter((r) => !o.favorites || r.marked)
    .map((r) => {
      const race = raceOf(r);
      return { r, race, rank: raceRank(race), id: race ?? '', cycle: cycleMs(r), gfs: r.model === 'gfs' ? 0 : 1, at: order.get(r.id)! };
    });
  const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  keyed.sort((a, b) => a.rank - b.rank || byText(a.id, b.id) || b.cycle - a.cycle || a.gfs - b.gfs || byText(a.r.model, b.r.model) || a.at - b.at);
  const shown = keyed.map((k) => k.r);
  const lines: ListLine[] = [];
  let race: string | null | undefined;
  let run: string | undefined;
  for (const r of shown) {
    const k = raceOf(r);
    if (k !== race) {
      race = k;
      run = undefined;
      if (o.scope === 'all') lines.push({ kind: 'race', text: k === null ? t('routes.noRace') : o.raceName(k) });
    }
    const runKey = `${r.cycle ?? ''} ${r.model}`;
    if (runKey !== run) {
      run = runKey;
      const day = r.cycle ? cycleDay(Date.parse(r.cycle)) : '—';
      lines.push({ kind: 'run', text: r.model === 'gfs' ? day : `${day} · ${o.modelLabel(r.model)}` });
    }
    lines.push({ kind: 'route', record: r, drawable: o.scope === 'race' || k === picked });
  }
  return lines;
}

const MAX_LISTED = 6;

// The confirmation's lines: what goes (six at most), the starred ones among them, and no way back.
export function deleteQuestion(records: readonly RouteRecord[], describe: (r: RouteRecord) => string): string[] {
  const lines = [tn('routes.deleteAsk', records.length)];
  for (const r of records.slice(0, MAX_LISTED)) lines.push(describe(r));
  if (records.length > MAX_LISTED) lines.push(t('routes.deleteMore', { n: records.length - MAX_LISTED }));
  const starred = records.filter((r) => r.marked).length;
  if (starred) lines.push(records.length === 1 ? t('routes.deleteStarredIt') : tn('routes.deleteStarred', starred));
  lines.push(t('routes.deleteUndone'));
  return lines;
}
