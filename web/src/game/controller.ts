// The game link at work: the link from each game poll, following (a calculation into the setup,
// stopping gives back), the game's gate counts, the own track and the fleet fetched when their
// times move, and the wrong-sail alarm with its chime and notification.
import { getFleet, getGameBoat, getOwnTrack } from '../api/game';
import { setAlarm } from '../api/app';
import { isAborted } from '../api/http';
import { page, setSetup } from '../state/page';
import { watch } from '../state/store';
import { prefs, readBool, writeBool } from '../state/storage';
import { following } from '../route/search/controller';
import { findRace, racesOf, readCounts, writeCounts, writePassed } from '../races/race';
import { highestGroup, countsFit } from '../races/mapdata';
import { applyCalculation, gameLink, mergeCounts, stopFollowing } from './link';
import { SailAlarm, SNOOZE_TICK_MS, chipText, episodeKey, messageLines, type AlarmInput } from './alarm';
import { Chimes, type ChimeContext } from './chime';
import { fleetBoats } from './fleet';
import type { GameSlice } from '../state/game';
import { t } from '../state/messages';
import { gameSeams } from './seams';

export const setGame = (change: Partial<GameSlice> | ((g: GameSlice) => Partial<GameSlice>)) =>
  page.update((s) => ({ game: { ...s.game, ...(typeof change === 'function' ? change(s.game) : change) } }));

// ---- following --------------------------------------------------------------------------------

export async function setFollow(on: boolean): Promise<void> {
  const s = page.getState();
  if (!on) {
    page.update((x) => ({ router: { ...x.router, follow: false } }));
    return;
  }
  if (s.game.link.boat) {
    page.update((x) => ({ router: { ...x.router, follow: true } }));
    return;
  }
  let answer = null;
  try {
    answer = await getGameBoat();
  } catch {
    answer = null;
  }
  page.update({ gameBoat: answer });
  const link = gameLink(answer, page.getState().mode, page.getState().setup.race);
  if (link.boat) page.update((x) => ({ router: { ...x.router, follow: true } }));
  else page.update({ dialog: 'follow' });
}

const calcKey = (s: ReturnType<typeof page.getState>) => {
  const b = s.game.link.boat;
  if (!s.router.follow || !b) return null;
  return JSON.stringify([b.calcTime, b.lat, b.lon, b.sail, b.autosail, b.twa, b.stamina, b.options, readBool('zel.autosail.own', false)]);
};

function applyNow(): void {
  const s = page.getState();
  const b = s.game.link.boat;
  if (!s.router.follow || !b) return;
  const c = applyCalculation(b, readBool('zel.autosail.own', false));
  setSetup(c.change);
  page.update({ startIsGameFix: true });
  setGame((g) => ({ fix: c.fix, sailFromGame: g.sailFromGame || c.sailFromGame, unknownOptions: c.unknown }));
  gameSeams.cancelAim();
}

function stopNow(): void {
  const s = page.getState();
  setSetup(stopFollowing(s.setup, s.game.fix, s.game.sailFromGame));
  page.update({ startIsGameFix: false });
  setGame({ fix: null, sailFromGame: false, unknownOptions: [], trackShown: false, track: null });
}

// ---- gate counts ------------------------------------------------------------------------------

function mergeGameCounts(): void {
  const s = page.getState();
  const counts = s.game.link.boat?.gateGroupCounters ?? null;
  const race = findRace(racesOf(s.races), s.setup.race);
  if (!race || !countsFit(counts, highestGroup(race))) return;
  const passedNow = new Set(s.setup.via.filter((v) => v.gate !== undefined && v.passed).map((v) => v.gate as number));
  const passed = mergeCounts(counts, readCounts(race.id), passedNow);
  writeCounts(race.id, counts);
  writePassed(race.id, passed);
  setSetup({ via: s.setup.via.map((v) => (v.gate === undefined ? v : passed.has(v.gate) ? { ...v, passed: true } : { lat: v.lat, lon: v.lon, gate: v.gate })) });
}

// ---- track and fleet --------------------------------------------------------------------------

// The last request of a kind wins: a new one aborts the one in flight; a failure gives null.
function latest<T>(ask: (signal: AbortSignal) => Promise<T>, done: (v: T | null) => void): () => Promise<void> {
  let ctl: AbortController | null = null;
  return async () => {
    ctl?.abort();
    const mine = (ctl = new AbortController());
    try {
      const v = await ask(mine.signal);
      if (!mine.signal.aborted) done(v);
    } catch (e) {
      if (!isAborted(e)) done(null);
    }
  };
}

const fetchTrack = latest(getOwnTrack, (track) => setGame({ track }));
const fetchFleet = latest(
  (signal) => getFleet(signal).then((f) => fleetBoats(f.boats)),
  (fleet) => setGame({ fleet: fleet ?? [] }),
);

export function setFleetShown(on: boolean): void {
  writeBool('zel.fleet', on);
  setGame({ fleetShown: on, ...(on ? {} : { fleet: [], fleetTracks: [] }) });
  if (on) void fetchFleet();
}

// ---- the alarm --------------------------------------------------------------------------------

export const sailAlarm = new SailAlarm();

const alarmInput = (): AlarmInput => {
  const s = page.getState();
  const b = s.game.link.boat;
  return { on: s.game.switches.sail, check: b?.sailCheck ?? null, race: s.setup.race, now: Date.now() };
};

export function evaluateAlarm(): void {
  const kind = sailAlarm.evaluate(alarmInput());
  setGame((g) => ({ alarm: kind, alarmMinutes: kind === 'snoozed' ? sailAlarm.minutesLeft(Date.now()) : 0, alarmMessage: kind === 'ringing' ? true : kind === 'quiet' ? false : g.alarmMessage }));
}

export function stopAlarm(): void {
  sailAlarm.stop(alarmInput());
  setGame({ alarmMessage: false });
  evaluateAlarm();
}

export function snoozeAlarm(): void {
  sailAlarm.snooze(alarmInput());
  setGame({ alarmMessage: false });
  evaluateAlarm();
}

export function setSwitch(key: 'sail' | 'sound' | 'notify', on: boolean): void {
  writeBool(`zel.alarm.${key}`, on);
  setGame((g) => ({ switches: { ...g.switches, [key]: on } }));
  if (on && (key === 'sail' || key === 'notify') && !page.getState().inApp && typeof Notification !== 'undefined' && Notification.permission === 'default') void Notification.requestPermission();
  evaluateAlarm();
}

// One notification per ringing episode: the app's through the API, else the browser's own.
export class Notices {
  private episode: string | null = null;
  private shown: Notification | null = null;

  update(ringing: boolean): void {
    const s = page.getState();
    const check = s.game.link.boat?.sailCheck ?? null;
    const key = ringing && check ? episodeKey(check) : null;
    if (key === this.episode) return;
    if (this.episode !== null) this.end();
    this.episode = key;
    if (!key || !check) return;
    const title = t('alarm.notifyTitle', { short: chipText(check) });
    const body = messageLines(check, 'ringing', 0, s.view.units)[0];
    if (s.inApp) void setAlarm({ title, body, notify: s.game.switches.notify });
    else if (s.game.switches.notify && typeof Notification !== 'undefined') void this.browser(title, body, key);
  }

  private async browser(title: string, body: string, key: string): Promise<void> {
    let permission = Notification.permission;
    if (permission === 'default') permission = await Notification.requestPermission();
    if (permission !== 'granted' || this.episode !== key) return;
    const n = new Notification(title, { body, tag: 'zel-sail-alarm' });
    n.onclick = () => window.focus();
    this.shown = n;
  }

  private end(): void {
    if (page.getState().inApp) void setAlarm(null);
    this.shown?.close();
    this.shown = null;
  }
}

// ---- start ------------------------------------------------------------------------------------

export function startGameLink(): () => void {
  const stops: (() => void)[] = [];
  const alarm = prefs.alarm();
  setGame({ switches: alarm, fleetShown: prefs.fleet() });
  following.fix = () => {
    const s = page.getState();
    return s.router.follow && s.game.link.boat ? s.game.fix : null;
  };
  const relink = () => {
    const s = page.getState();
    const link = gameLink(s.gameBoat, s.mode, s.setup.race);
    setGame({ link });
  };
  relink();
  stops.push(watch(page, (s) => s.gameBoat, relink));
  stops.push(watch(page, (s) => s.mode, relink));
  stops.push(watch(page, (s) => s.setup.race, relink));
  stops.push(watch(page, calcKey, (k) => k !== null && applyNow()));
  stops.push(
    watch(page, (s) => s.router.follow, (on) => {
      if (!on) stopNow();
    }),
  );
  stops.push(watch(page, (s) => JSON.stringify(s.game.link.boat?.gateGroupCounters ?? null), mergeGameCounts));
  stops.push(watch(page, (s) => (s.races ? s.setup.race : null), mergeGameCounts));
  stops.push(
    watch(page, (s) => (s.game.trackShown && s.game.link.boat ? s.game.link.boat.calcTime : null), (c) => {
      if (c !== null) void fetchTrack();
    }),
  );
  const fleetKey = (s: ReturnType<typeof page.getState>) => (s.mode === 'vr' && s.router.follow && s.game.fleetShown && s.game.link.boat ? (s.game.link.boat.receivedAt ?? '?') : null);
  stops.push(
    watch(page, fleetKey, (k) => {
      if (k !== null) void fetchFleet();
      else setGame({ fleet: [] });
    }),
  );
  // The alarm.
  const chimes = new Chimes(
    () => {
      const A = (window as unknown as { AudioContext?: new () => ChimeContext }).AudioContext;
      return A ? new A() : null;
    },
    (blocked) => setGame({ soundBlocked: blocked }),
  );
  const notices = new Notices();
  evaluateAlarm();
  stops.push(watch(page, (s) => s.game.link.boat?.sailCheck ?? null, evaluateAlarm));
  stops.push(watch(page, (s) => s.setup.race, evaluateAlarm));
  let tick: ReturnType<typeof setInterval> | null = null;
  stops.push(
    watch(page, (s) => s.game.alarm, (kind) => {
      if (kind === 'snoozed' && tick === null) tick = setInterval(evaluateAlarm, SNOOZE_TICK_MS);
      if (kind !== 'snoozed' && tick !== null) {
        clearInterval(tick);
        tick = null;
      }
    }),
  );
  const sound = () => {
    const s = page.getState();
    chimes.set(s.game.alarm === 'ringing' && s.game.switches.sound);
    notices.update(s.game.alarm === 'ringing');
  };
  stops.push(watch(page, (s) => `${s.game.alarm}|${s.game.switches.sound}|${s.game.link.boat?.sailCheck?.since ?? ''}|${s.game.link.boat?.sailCheck?.sail ?? ''}`, sound));
  sound();
  return () => {
    for (const s of stops) s();
    if (tick !== null) clearInterval(tick);
    chimes.set(false);
  };
}


