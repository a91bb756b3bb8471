// The setup key that tells whether the open route still answers the current setup, and the route
// button's title. Kept records are compared by the key's text, so its list and defaults must not
// move: a record written before a field existed reads that field at its default.
import type { RunsAnswer } from '../../api/types';
import { shownRun } from '../../state/runs';
import { t } from '../../state/messages';
import type { Night, Position, RouteSetup, Via } from '../../state/setup';
import type { StoredSetup } from '../../state/routing';

// A setup as the key reads it: the current one (departure as its ISO text) or a record's.
export type KeyedSetup = Partial<Omit<StoredSetup, 'departure' | 'model'>> & {
  departure?: string | null;
  model?: string;
  fromHere?: boolean;
  newestWind?: boolean;
};

const at = (p: Position | null | undefined) => (p ? [p.lat, p.lon] : null);
const viaKey = (v: Via) => (v.gate !== undefined ? (v.passed ? ['gate', v.gate, 'passed'] : ['gate', v.gate]) : [v.lat, v.lon]);
const nightKey = (n: Night | null | undefined) => (n ? [n.from, n.to, n.orders] : null);

export function setupKey(s: KeyedSetup): string {
  const fromHere = s.fromHere === true;
  const boat = fromHere ? [s.boat ?? 'imoca', s.opt ?? 'lhrfpwmjca'] : [s.boat ?? 'imoca', s.opt ?? 'lhrfpwmjca', s.sail ?? 'auto', s.tack ?? 'auto', s.stamina ?? 100];
  const key: unknown[] = [
    at(s.from),
    at(s.dest),
    s.days ?? 5,
    boat,
    s.steps ?? 'progressive',
    s.staminaOff ?? false,
    fromHere ? null : (s.departure ?? null),
    (s.via ?? []).map(viaKey),
    s.substep ?? 60,
    s.box ?? 20,
    s.resolution ?? 'l',
    s.newestWind ?? false,
    nightKey(s.night),
    s.destAfter ?? null,
    s.model ?? 'gfs',
    s.race ?? null,
  ];
  if ((s.windStep ?? 3) !== 3) key.push(s.windStep);
  return JSON.stringify(key);
}

// The key of the page's current setup, routed on `model`.
export const currentKey = (setup: RouteSetup, model: string) => setupKey({ ...setup, departure: setup.dep === null ? null : new Date(setup.dep).toISOString(), model });

export interface TitleInput {
  computing: boolean;
  ready: boolean; // a start and a destination
  model: string; // the model's label
  runs: RunsAnswer | null;
  // The open route: its run (as the answer describes it) and whether the setup moved on since.
  open: { run: { cycle?: string; lastLead?: unknown; wind?: unknown } | null; stale: boolean } | null;
  // A field that holds an entry it refused, with its problem (route/search/refused.ts).
  refused?: { field: string; problem: string } | null;
  // Following a quiet game with no start: why (route/search/refused.ts).
  quiet?: string | null;
}

export function routeButtonTitle(i: TitleInput): string {
  if (i.computing) return t('route.button.stop');
  if (i.refused) return t('route.button.refused', i.refused);
  if (i.quiet) return i.quiet;
  if (!i.ready) return t('route.button.setFirst');
  const run = t('route.newestRun', { model: i.model });
  const r = i.open?.run;
  if (r?.cycle) {
    const newest = shownRun(i.runs);
    if (newest && Date.parse(newest.cycle) > Date.parse(r.cycle)) return t('route.button.newer', { run });
    if (r.wind === 'game' && typeof r.lastLead === 'number') {
      const same = i.runs?.loaded.find((x) => Date.parse(x.cycle) === Date.parse(r.cycle!));
      if (same && same.leads.length && Math.max(...same.leads) > r.lastLead) return t('route.button.more', { run });
    }
  }
  if (i.open?.stale) return t('route.button.stale', { run });
  return t('route.button.route', { run });
}
