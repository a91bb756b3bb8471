// The open route as the route and day tabs read it: its id, its answer and its record's name. The
// answers live outside the store, so the tabs render again whenever the drawn routes change.
import { usePage } from '../../state/page';
import { answers } from '../search/controller';
import type { RouteAnswer } from '../search/answer';

export function useOpen(): { id: string | null; answer: RouteAnswer | undefined; name: string } {
  const open = usePage((s) => s.routing.open);
  const rec = usePage((s) => s.routing.routes.find((r) => r.id === s.routing.open));
  usePage((s) => s.routing.drawn);
  return { id: open, answer: open ? answers.get(open) : undefined, name: rec?.name ?? '' };
}
