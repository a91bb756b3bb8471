// The router's fields that hold an entry they refused (a text that is no position, a destination
// on land, a time that does not read): while one does, the setup is not what the field shows, so
// neither the route button nor the key r routes, and the button's title names the field. So too
// while the router follows a game that has sent no boat: the start is the game's, and there is none.
import { createStore } from '../../state/store';
import { page, setNote, type PageState } from '../../state/page';
import { t } from '../../state/messages';
import { formatShown } from '../../state/time';

// By the field's label, its problem, in the order the fields refused.
export const refusedFields = createStore<{ fields: Readonly<Record<string, string>> }>({ fields: {} });

export function setRefused(field: string, problem: string | null): void {
  refusedFields.update((s) => {
    if ((s.fields[field] ?? null) === problem) return {};
    const fields = { ...s.fields };
    if (problem === null) delete fields[field];
    else fields[field] = problem;
    return { fields };
  });
  // the note of a route held back goes once the fields are mended
  if (Object.keys(refusedFields.getState().fields).length === 0) setNote('refused', null);
}

// The first field that holds a refused entry, with its problem; null when none does.
export function firstRefused(fields: Readonly<Record<string, string>>): { field: string; problem: string } | null {
  const field = Object.keys(fields)[0];
  return field === undefined ? null : { field, problem: fields[field] };
}

// Checks under way (the land test of a destination, waiting for its index): a route asked for
// meanwhile goes once they have settled, on what they decided.
const checking = new Set<Promise<unknown>>();

export function whileChecking(check: Promise<unknown>): void {
  const done = () => checking.delete(check);
  checking.add(check);
  check.then(done, done);
}

export const checksSettled = (): Promise<unknown> | null => (checking.size ? Promise.allSettled([...checking]) : null);

// Following the game without a boat from it and with no start of its own: why nothing routes
// (the game is quiet, since when, and what keeps it so), or null.
export function quietStart(s: Pick<PageState, 'mode' | 'router' | 'game' | 'setup' | 'view'>): string | null {
  const link = s.game.link;
  if (s.mode !== 'vr' || !s.router.follow || link.boat || s.setup.from) return null;
  const why = t(`follow.off.${link.off ?? 'none'}`);
  const since = link.since === null ? NaN : Date.parse(link.since);
  return Number.isFinite(since) ? t('route.button.quietSince', { since: formatShown(since, s.view.units.time), why }) : t('route.button.quiet', { why });
}

// The key r with a field refused, or the game quiet: nothing is routed, and the note line says why.
export function holdRoute(): boolean {
  const r = firstRefused(refusedFields.getState().fields);
  if (r) setNote('refused', t('route.button.refused', r));
  const quiet = r ? null : quietStart(page.getState());
  if (quiet) setNote('quiet', quiet);
  return r !== null || quiet !== null;
}
