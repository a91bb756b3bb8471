// Deleting and starring kept routes: the browser's database first, the list after it agreed.
import { page } from '../../state/page';
import { readBool, readChoice, readRaw, writeBool, writeRaw } from '../../state/storage';
import { t } from '../../state/messages';
import { answers } from '../search/controller';
import { deleteRoutes, putRecord } from './records';
import { SCOPES, type Scope } from './list';

// Null when done, else the message to show.
export async function deleteKept(ids: readonly string[]): Promise<string | null> {
  try {
    await deleteRoutes([...ids]);
  } catch (e) {
    return t('routes.notDeleted', { message: (e as Error).message });
  }
  const gone = new Set(ids);
  ids.forEach((id) => answers.delete(id));
  page.update((s) => ({
    routing: {
      ...s.routing,
      routes: s.routing.routes.filter((r) => !gone.has(r.id)),
      drawn: s.routing.drawn.filter((id) => !gone.has(id)),
      open: s.routing.open !== null && gone.has(s.routing.open) ? null : s.routing.open,
    },
  }));
  return null;
}

export async function starKept(id: string, marked: boolean): Promise<string | null> {
  const rec = page.getState().routing.routes.find((r) => r.id === id);
  if (!rec) return null;
  const next = { ...rec, marked };
  page.update((s) => ({ routing: { ...s.routing, routes: s.routing.routes.map((r) => (r.id === id ? next : r)) } }));
  try {
    await putRecord(next);
    return null;
  } catch (e) {
    return t('routes.notStarred', { message: (e as Error).message });
  }
}

// The list's choices, kept in local storage. The group is "all", "fleet" or a model id.
const groupText = (v: string | null) => (v !== null && /^[a-z0-9][a-z0-9_.-]*$/.test(v) ? v : 'all');

export const listChoices = {
  scope: (): Scope => readChoice('zel.routes.scope', SCOPES, 'race'),
  group: () => groupText(readRaw('zel.routes.group')),
  favorites: () => readBool('zel.routes.favorites', false),
  setScope: (s: Scope) => writeRaw('zel.routes.scope', s),
  setGroup: (g: string) => writeRaw('zel.routes.group', g),
  setFavorites: (on: boolean) => writeBool('zel.routes.favorites', on),
};
