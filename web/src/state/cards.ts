// Which first-run card shows, for the cards themselves and for what waits for them: the dialogs the
// page opens by itself (the races, the update found at start) open once the cards are through, so
// that one modal shows at a time.
import type { PageState } from './page';
import { readSession, writeSession } from './storage';

export type FirstCard = 'welcome' | 'modes' | 'weather';

// "Continue without" holds for the program's run, across the page's reloads.
const CONTINUED = 'zel.weather.continued';
export const continuedWithout = () => readSession(CONTINUED) === '1';
export const continueWithout = () => writeSession(CONTINUED, '1');

type CardState = Pick<PageState, 'inApp' | 'app' | 'welcomed' | 'mode' | 'gettingWeatherDone' | 'runsAsked' | 'fetchStatusAsked' | 'fetchStatus' | 'runs'>;

// The land is pending, or no run is loaded while a fetch runs.
export function weatherMissing(s: Pick<CardState, 'fetchStatus' | 'runs'>): boolean {
  const noRun = (s.runs?.loaded.length ?? 0) === 0;
  const fetching = s.fetchStatus.passes.length > 0 || !!s.runs?.fetch?.enabled;
  return s.fetchStatus.landPending || (noRun && fetching);
}

// The card to show; "waiting" while what decides it has not answered yet (the settings inside the
// application, the runs and the fetch status); null once the cards are through.
export function firstRunCard(s: CardState): FirstCard | 'waiting' | null {
  if (s.inApp && !s.welcomed) return s.app ? 'welcome' : 'waiting';
  if (s.mode === null) return 'modes';
  if (s.gettingWeatherDone) return null;
  if (!s.runsAsked || !s.fetchStatusAsked) return 'waiting';
  return weatherMissing(s) ? 'weather' : null;
}
