// The live search: while POST /api/route runs, the page polls GET /api/routing/{name} and grows
// the isochrones it has (a new pass, `from` 0, starts them again).
import { pollLiveRoute, type Poll } from '../../api/polls';
import type { LiveRoute } from '../../api/routing';
import { t } from '../../state/messages';
import type { Isochrone, LiveState } from '../../state/routing';

export const newLive = (color: string): LiveState => ({ color, search: null, isochrones: [], path: [], hours: 0, toGo: NaN, phase: 'route', stopping: false });

// One poll's answer taken into the state.
export function takeLive(s: LiveState, l: LiveRoute): LiveState {
  const got = l.isochrones as Isochrone[];
  const isochrones = l.from === 0 ? got : got.length ? s.isochrones.slice(0, l.from).concat(got) : s.isochrones;
  return { ...s, isochrones, search: l.search, path: l.path as [number, number][], hours: l.hours, toGo: l.toGo ?? NaN, phase: l.phase };
}

// "2 d 04 h", "5 h 20", "35 min".
export function spanText(hours: number): string {
  const minutes = Math.max(0, Math.round(hours * 60));
  const d = Math.floor(minutes / 1440);
  const h = Math.floor((minutes % 1440) / 60);
  const m = minutes % 60;
  if (d > 0) return `${d} d ${String(h).padStart(2, '0')} h`;
  if (h > 0) return `${h} h ${String(m).padStart(2, '0')}`;
  return `${m} min`;
}

export function liveStatus(s: LiveState, distance: (nm: number) => string): string {
  if (s.stopping) return t('route.live.stopping');
  if (s.phase === 'night') return t('route.live.night');
  if (s.search === null || !Number.isFinite(s.toGo)) return t('route.live.routing');
  const params = { n: s.search, span: spanText(s.hours), dist: distance(s.toGo) };
  return s.search > 1 ? t('route.live.search', params) : t('route.live.progress', params);
}

// Polls the live search of `name`, calling `changed` with each new state.
export class LiveRouting {
  private state: LiveState;
  private poll: Poll;

  constructor(name: string, color: string, changed: (s: LiveState) => void) {
    this.state = newLive(color);
    this.poll = pollLiveRoute(name, {
      live: (l) => {
        this.state = takeLive(this.state, l);
        changed(this.state);
      },
      failed: () => {},
    });
  }

  get current(): LiveState {
    return this.state;
  }

  stop(): void {
    this.poll.stop();
  }
}
