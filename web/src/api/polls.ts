// Polling loops. A loop schedules its next call only after the previous one settled, so calls of
// one loop never overlap; `now()` asks at once (or right after the call in flight); `stop()` ends
// the loop and aborts its call. Each owner starts its loop and stops it when it goes away.
import { isAborted } from './http';
import { getFetchStatus, getDownloads, getRuns } from './status';
import { getGameBoat, type GameBoat } from './game';
import { getBoats, getRaces, type BoatsAnswer, type RacesAnswer } from './boats';
import { getLiveRoute, type LiveRoute } from './routing';
import { getUpdateStatus } from './app';
import type { DownloadsAnswer, FetchStatus, RunsAnswer, UpdateStatus } from './types';

export type Outcome<T> = { ok: true; value: T } | { ok: false; error: unknown };

export interface Poll {
  now(): void;
  stop(): void;
}

// `next` gives the delay in ms before the following call, or null to end the loop. `first` is the
// delay before the first call (0: at once).
export function startPoll<T>(run: (signal: AbortSignal) => Promise<T>, next: (o: Outcome<T>) => number | null, first = 0): Poll {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let inFlight: AbortController | null = null;
  let again = false;

  const schedule = (ms: number | null) => {
    if (stopped || ms === null) return;
    timer = setTimeout(tick, ms);
  };

  async function tick() {
    timer = null;
    if (stopped) return;
    const ctl = new AbortController();
    inFlight = ctl;
    let outcome: Outcome<T>;
    try {
      outcome = { ok: true, value: await run(ctl.signal) };
    } catch (error) {
      outcome = { ok: false, error };
    }
    inFlight = null;
    if (stopped || ctl.signal.aborted || (!outcome.ok && isAborted(outcome.error))) return;
    const delay = next(outcome);
    if (again) {
      again = false;
      schedule(0);
    } else schedule(delay);
  }

  schedule(first);
  return {
    now() {
      if (stopped) return;
      if (inFlight) {
        again = true;
        return;
      }
      if (timer !== null) clearTimeout(timer);
      schedule(0);
    },
    stop() {
      stopped = true;
      if (timer !== null) clearTimeout(timer);
      timer = null;
      inFlight?.abort();
    },
  };
}

// 1. Fetch status: 2 s while a pass runs, else 5 s; 5 s after a failure, which keeps the last
// status. An answer equal to the last (as JSON text) changes nothing; passes going from some to
// none end a pass, and the runs are asked again.
export function pollFetchStatus(on: { status(s: FetchStatus): void; passesEnded(): void; failed?(e: unknown): void }): Poll {
  let last = '';
  let hadPasses = false;
  return startPoll(getFetchStatus, (o) => {
    if (!o.ok) {
      on.failed?.(o.error);
      return 5000;
    }
    const text = JSON.stringify(o.value);
    const passes = o.value.passes.length > 0;
    if (text !== last) {
      last = text;
      on.status(o.value);
    }
    if (hadPasses && !passes) on.passesEnded();
    hadPasses = passes;
    return passes ? 2000 : 5000;
  });
}

// 2. Runs of one model: 5 s while none is loaded, 60 s while the model publishes, else 300 s;
// 300 s after a failure. `now()` is the reload (a pass ended, the model changed). An answer equal to
// the last (as JSON text) is handed on as that same object, so that the page's state does not change
// and the map is not drawn again for nothing.
export function pollRuns(model: string, on: { runs(r: RunsAnswer): void; failed(e: unknown): void }): Poll {
  let last: RunsAnswer | null = null;
  let lastText = '';
  return startPoll(
    (signal) => getRuns(model, signal),
    (o) => {
      if (!o.ok) {
        on.failed(o.error);
        return 300_000;
      }
      const text = JSON.stringify(o.value);
      if (last === null || text !== lastText) {
        last = o.value;
        lastText = text;
      }
      on.runs(last);
      if (o.value.loaded.length === 0) return 5000;
      return o.value.fetch?.publishing ? 60_000 : 300_000;
    },
  );
}

// 3. Downloads (while the dialog is open): 2 s while anything downloads, else 5 s; 5 s after a failure.
export function pollDownloads(on: { answer(d: DownloadsAnswer | null): void; failed(e: unknown): void }): Poll {
  return startPoll(getDownloads, (o) => {
    if (!o.ok) {
      on.failed(o.error);
      return 5000;
    }
    on.answer(o.value);
    const d = o.value;
    const busy = !!d && (d.models.some((m) => m.status?.pass || m.onDemand) || !!d.land.status?.pass);
    return busy ? 2000 : 5000;
  });
}

// 4. A route being computed: 250 ms after the request was sent, then 250 ms after each answer,
// until the owner stops it (the route request settled). `from` grows with the isochrones received.
export function pollLiveRoute(name: string, on: { live(l: LiveRoute): void; failed(e: unknown): void }): Poll {
  let from = 0;
  let search: number | null = null;
  return startPoll(
    (signal) => getLiveRoute(name, from, search, signal),
    (o) => {
      if (!o.ok) on.failed(o.error);
      // nothing under that name once it has answered: the search is over
      else if (!o.value && search !== null) return null;
      else if (o.value) {
        if (search !== o.value.search) from = 0;
        search = o.value.search;
        from = o.value.from + o.value.isochrones.length;
        on.live(o.value);
      }
      return 250;
    },
    250,
  );
}

// 5. The game's boat (game mode): at once, every 10 s, and at once when the page shows again.
export function pollGameBoat(on: { boat(b: GameBoat): void; failed(e: unknown): void }, doc: Document | null = typeof document === 'undefined' ? null : document): Poll {
  const poll = startPoll(getGameBoat, (o) => {
    if (o.ok) on.boat(o.value);
    else on.failed(o.error);
    return 10_000;
  });
  const visible = () => {
    if (doc?.visibilityState === 'visible') poll.now();
  };
  doc?.addEventListener('visibilitychange', visible);
  return {
    now: poll.now,
    stop() {
      doc?.removeEventListener('visibilitychange', visible);
      poll.stop();
    },
  };
}

// 6. The update status while an install runs from the update dialog: every second.
export function pollUpdate(on: { status(s: UpdateStatus | null): void }): Poll {
  return startPoll(
    getUpdateStatus,
    (o) => {
      if (o.ok) on.status(o.value);
      return 1000;
    },
    1000,
  );
}

// 7. Boats and races (game mode): both at once; when either fails, both again 30 s later, until both
// have come once. The races then come again on the race list's own period (the program fetches it
// daily and tries again hourly, and a list put in its folder shows at its next reading): every hour,
// and every 60 s while the picked race's zones are not known (`zonesFrom` null). `now()` asks at once
// (the dialog opened, the game named a race the list lacks). An answer equal to the last (as JSON
// text) is handed on as that same object.
export const RACE_LIST_PERIOD_MS = 3600_000;

export function pollBoatsAndRaces(on: {
  boats(b: BoatsAnswer): void;
  races(r: RacesAnswer): void;
  failed(what: 'boats' | 'races', e: unknown): void;
  pickedRace(): string | null;
}): Poll {
  let haveBoats = false;
  let haveRaces = false;
  let last: RacesAnswer | null = null;
  let lastText = '';
  return startPoll(
    async (signal) => {
      // Once both have come, only the races are asked again.
      const [b, r] = await Promise.allSettled([haveBoats && haveRaces ? Promise.resolve(null) : getBoats(signal), getRaces(signal)]);
      return { b, r };
    },
    (o) => {
      if (!o.ok) return 30_000;
      const { b, r } = o.value;
      if (b.status === 'fulfilled') {
        if (b.value) {
          haveBoats = true;
          on.boats(b.value);
        }
      } else if (!isAborted(b.reason)) on.failed('boats', b.reason);
      let zonesPending = false;
      if (r.status === 'fulfilled') {
        haveRaces = true;
        const text = JSON.stringify(r.value);
        if (last === null || text !== lastText) {
          last = r.value;
          lastText = text;
        }
        on.races(last);
        const picked = on.pickedRace();
        zonesPending = r.value.races.some((x) => x.id === picked && x.zonesFrom === null);
      } else if (!isAborted(r.reason)) on.failed('races', r.reason);
      if (!haveBoats || !haveRaces) return 30_000;
      return zonesPending ? 60_000 : RACE_LIST_PERIOD_MS;
    },
  );
}
