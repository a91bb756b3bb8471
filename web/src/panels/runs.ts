// The runs table of the weather tab: the shown run's cycle, the one before and the two after, each
// with what has arrived of it and when the rest is due.
import type { RunsAnswer } from '../api/types';
import { t } from '../state/messages';
import { cycleDay, formatClock, type Zone } from '../state/time';
import { cycleHours, delaysOf, expectedLeads, modelInfo, ms, shownRun, stepCycle } from '../state/runs';

const HOUR = 3_600_000;
const MINUTE = 60_000;

const round5 = (m: number, up: boolean) => (up ? Math.ceil(m / 5) : Math.floor(m / 5)) * 5;

export interface RunRow {
  cycle: number;
  label: string;
  received: number;
  expected: number;
  state: string;
  title: string;
  shown: boolean;
  gameRun: boolean;
}

export interface RunsTableInput {
  runs: RunsAnswer;
  now: number;
  zone: Zone;
  gameMode: boolean;
  // The run the game's wind is on, with its blend (game mode, GFS).
  game?: { run: number; start: number } | null;
}

function duration(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `${h} h ${String(m).padStart(2, '0')}` : `${h} h`;
}

export function runsTable({ runs, now, zone, gameMode, game }: RunsTableInput): RunRow[] {
  const model = modelInfo(runs, runs.model);
  const hours = cycleHours(model);
  const shown = shownRun(runs);
  let shownCycle: number;
  if (shown) shownCycle = ms(shown.cycle);
  else {
    // With nothing loaded the table centres on the newest cycle that should be out by now.
    const latest = now - delaysOf(model, 0)[0] * MINUTE;
    shownCycle = stepCycle(Math.floor(latest / HOUR) * HOUR + HOUR, -1, hours);
  }
  const fetch = runs.fetch;
  const fetchCycle = ms(fetch?.cycle);
  // The run the router reads: the newest loaded with at least 48 h of leads.
  const routed = [...runs.loaded]
    .filter((r) => r.leads.length > 0 && r.leads[r.leads.length - 1] >= 48)
    .sort((a, b) => ms(b.cycle) - ms(a.cycle))[0];

  const rows: RunRow[] = [];
  for (let i = -1; i <= 2; i++) {
    const cycle = stepCycle(shownCycle, i, hours);
    const hour = new Date(cycle).getUTCHours();
    const expected = expectedLeads(model, hour, runs);
    const loaded = runs.loaded.find((r) => ms(r.cycle) === cycle);
    const archived = runs.available.find((a) => ms(a.cycle) === cycle);
    const fetching = fetchCycle === cycle;
    const received = loaded?.leads.length ?? archived?.leads ?? (fetching ? fetch.leads : 0);
    const isShown = !!shown && cycle === shownCycle;
    let state: string;
    let title = '';
    let publishing = false;
    if (isShown) {
      publishing = fetching && !fetch.complete;
      state = publishing ? t('runs.shownArriving') : t('runs.shown');
    } else if (received >= expected || (received > 0 && cycle < shownCycle && !fetching)) {
      state = loaded ? t('runs.loaded') : t('runs.archive');
    } else if (received > 0) {
      state = t('runs.arriving');
    } else {
      const [early, late] = delaysOf(model, hour);
      const from = cycle + round5(early, false) * MINUTE;
      const to = cycle + round5(late, true) * MINUTE;
      state = now < cycle + early * MINUTE + 2 * HOUR ? t('runs.due', { from: formatClock(from, zone), to: formatClock(to, zone) }) : t('runs.notFetched');
    }
    if (gameMode && routed && ms(routed.cycle) === cycle && runs.model === routed.model) {
      const lastLead = cycle + routed.leads[routed.leads.length - 1] * HOUR;
      const h = Math.max(0, Math.floor((lastLead - now) / HOUR));
      state += ' · ' + (h >= 24 ? t('runs.routesDays', { n: Math.floor(h / 24) }) : t('runs.routesHours', { n: h }));
    }
    // the cell's whole text, then why it is still arriving
    if (publishing) title = `${state}; ${t('runs.shownArriving.title', { last: duration(delaysOf(model, hour)[1]) })}`;
    const gameRun = !!game && game.run === cycle;
    if (gameRun) {
      title = t('runs.gameRun.title', { cycle: cycleDay(cycle), time: formatClock(game.start, zone), title }).trim();
    }
    rows.push({ cycle, label: cycleDay(cycle), received, expected, state, title, shown: isShown, gameRun });
  }
  return rows;
}
