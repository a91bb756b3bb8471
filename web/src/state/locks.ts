// What following the game locks in the router panel, and the titles of the sail and tack selects
// while the game drives them.
import type { PageState } from './page';
import { sailByNumber } from './setup';
import { t } from './messages';
import { NO_LOCKS, type RouterLocks } from './registries';

let last: { boat: unknown; locks: RouterLocks } | null = null;

// The same object while the boat is the same (the panel reads it through a store selector).
export function routerLocks(s: Pick<PageState, 'router' | 'game'>): RouterLocks {
  const b = s.game.link.boat;
  if (!s.router.follow || !b) return NO_LOCKS;
  if (last?.boat === b) return last.locks;
  last = { boat: b, locks: build(b) };
  return last.locks;
}

function build(b: NonNullable<PageState['game']['link']['boat']>): RouterLocks {
  const sail = b.sail !== null ? sailByNumber(b.sail).label : null;
  return {
    locked: true,
    options: b.options !== null,
    gameAutosail: b.options !== null && b.autosail,
    sailTitle: sail ? t(b.autosail ? 'follow.sailTitleAuto' : 'follow.sailTitle', { sail }) : null,
    tackTitle: b.twa !== null ? t('follow.tackTitle', { tack: b.twa < 0 ? 'port' : 'starboard' }) : null,
  };
}
