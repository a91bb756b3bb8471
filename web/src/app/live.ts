// The page's live links at start: the polls of the status and the runs, the clock, the theme, the
// URL fragment both ways, and local storage. Each returns its stop; `startLive` starts them all.
import { pollFetchStatus, pollRuns, pollGameBoat, pollBoatsAndRaces, type Poll } from '../api/polls';
import { page, persist, setNote, setView } from '../state/page';
import { watch } from '../state/store';
import { applyHash, decodeHash, encodeHash, HashWriter, restoredFragment, type PageHashState } from '../state/hash';
import { prefs, writeRaw } from '../state/storage';
import { DEFAULT_SETUP } from '../state/setup';
import { DEFAULT_ROUTER_VIEW, DEFAULT_VIEW } from '../state/view';
import { t } from '../state/messages';
import { messageOf } from '../api/http';
import { unknownGameRace } from '../races/race';


// The runs of the model shown (and of a compared model), asked again when the model changes.
function runsLink(passEnded: { reload: () => void }): () => void {
  let shown: Poll | null = null;
  let compared: Poll | null = null;
  const startShown = (model: string) => {
    shown?.stop();
    shown = pollRuns(model, {
      runs(runs) {
        if (page.getState().view.model !== model) return;
        page.update({ runs, runsAsked: true });
        setNote('api', null);
      },
      failed(e) {
        const message = messageOf(e);
        page.update({ runsAsked: true });
        if (model !== 'gfs' && message.includes('unknown model')) setView({ model: 'gfs' });
        else setNote('api', t('note.unreachable', { message }));
      },
    });
  };
  const startCompared = (model: string | null) => {
    compared?.stop();
    compared = null;
    page.update({ cmpRuns: null });
    if (!model) return;
    compared = pollRuns(model, {
      runs: (cmpRuns) => page.update({ cmpRuns }),
      failed: () => page.update({ cmpRuns: null }),
    });
  };
  passEnded.reload = () => shown?.now();
  startShown(page.getState().view.model);
  startCompared(page.getState().view.cmp);
  const offModel = watch(page, (s) => s.view.model, (m) => {
    page.update({ runs: null, runsAsked: false });
    startShown(m);
  });
  const offCmp = watch(page, (s) => s.view.cmp, startCompared);
  return () => {
    offModel();
    offCmp();
    shown?.stop();
    compared?.stop();
  };
}

function statusLink(): () => void {
  const reload = { reload: () => {} };
  const stopRuns = runsLink(reload);
  const status = pollFetchStatus({
    status: (fetchStatus) => page.update({ fetchStatus, fetchStatusAt: Date.now(), fetchStatusAsked: true }),
    passesEnded: () => reload.reload(),
    failed: () => page.getState().fetchStatusAsked || page.update({ fetchStatusAsked: true }),
  });
  return () => {
    status.stop();
    stopRuns();
  };
}

// The game's boat, the boats and the races: polled in the game mode only. The races are asked
// again at once when the dialog opens and when the game's boat sails a race the list lacks.
function gameLink(): () => void {
  let polls: Poll[] = [];
  let races: Poll | null = null;
  const start = (mode: string | null) => {
    for (const p of polls) p.stop();
    polls = [];
    races = null;
    if (mode !== 'vr') return;
    polls.push(
      pollGameBoat({ boat: (gameBoat) => page.update({ gameBoat }), failed: () => page.update({ gameBoat: null }) }),
      (races = pollBoatsAndRaces({
        boats: (boats) => {
          page.update({ boats });
          setNote('boats', null);
        },
        races: (races) => {
          page.update({ races });
          setNote('races', null);
        },
        failed: (what, e) => setNote(what, t(what === 'boats' ? 'note.boats' : 'note.races', { message: messageOf(e) })),
        pickedRace: () => page.getState().setup.race,
      })),
    );
  };
  start(page.getState().mode);
  const offs = [
    watch(page, (s) => s.mode, start),
    watch(page, (s) => s.dialog === 'races', (open) => open && races?.now()),
    watch(page, (s) => unknownGameRace(s.gameBoat, s.races), (race) => race !== null && races?.now()),
  ];
  return () => {
    for (const off of offs) off();
    start(null);
  };
}

// The clock moves at each new minute and when the page shows again.
function clockLink(): () => void {
  let timer: ReturnType<typeof setTimeout>;
  const tick = () => {
    page.update({ clock: Math.floor(Date.now() / 60000) * 60000 });
    timer = setTimeout(tick, 60000 - (Date.now() % 60000) + 20);
  };
  tick();
  const visible = () => {
    if (document.visibilityState === 'visible') page.update({ clock: Math.floor(Date.now() / 60000) * 60000 });
  };
  document.addEventListener('visibilitychange', visible);
  return () => {
    clearTimeout(timer);
    document.removeEventListener('visibilitychange', visible);
  };
}

export function applyTheme(): () => void {
  const media = window.matchMedia?.('(prefers-color-scheme: dark)');
  const system = () => page.update({ systemDark: media ? media.matches : true });
  system();
  media?.addEventListener?.('change', system);
  const paint = () => {
    const s = page.getState();
    const theme = s.theme === 'auto' ? (s.systemDark ? 'dark' : 'light') : s.theme;
    document.documentElement.dataset.theme = theme;
  };
  paint();
  const off = page.subscribe(paint);
  return () => {
    off();
    media?.removeEventListener?.('change', system);
  };
}

const hashInput = (s: ReturnType<typeof page.getState>) => encodeHash({ view: s.view, setup: s.setup, router: s.router, startIsGameFix: s.startIsGameFix });

// The state of the page from local storage and the fragment, at start.
export function readStartState(fragment: string): PageHashState {
  const view = { ...DEFAULT_VIEW, model: prefs.model(), units: prefs.units(), fps: prefs.fps(), coast: prefs.coast() };
  const stored = { boat: prefs.boat(), race: prefs.race(), router: prefs.router() };
  return applyHash(decodeHash(fragment), { view, setup: DEFAULT_SETUP, router: DEFAULT_ROUTER_VIEW }, stored, false);
}

// Put back the stored fragment when the address has none (its time following the clock again).
export function restoreFragment(): void {
  if (location.hash.length > 1) return;
  const text = restoredFragment(prefs.hash());
  if (text) history.replaceState(history.state, '', `#${text}`);
}

function hashLink(): () => void {
  const writer = new HashWriter({
    current: () => location.hash.replace(/^#/, ''),
    replace: (text) => history.replaceState(history.state, '', `#${text}`),
    remember: (text) => writeRaw('zel.hash', `#${text}`),
  });
  writer.schedule(hashInput(page.getState()));
  const off = watch(page, hashInput, (text) => writer.schedule(text));
  const changed = () => {
    const s = page.getState();
    if (location.hash.replace(/^#/, '') === hashInput(s)) return;
    const stored = { boat: prefs.boat(), race: prefs.race(), router: prefs.router() };
    page.update(applyHash(decodeHash(location.hash), { view: s.view, setup: s.setup, router: s.router }, stored, true));
  };
  const hidden = () => {
    if (document.visibilityState === 'hidden') writer.flush();
  };
  window.addEventListener('hashchange', changed);
  document.addEventListener('visibilitychange', hidden);
  window.addEventListener('pagehide', () => writer.flush());
  return () => {
    off();
    writer.dispose();
    window.removeEventListener('hashchange', changed);
    document.removeEventListener('visibilitychange', hidden);
  };
}

export function startLive(): () => void {
  const stops = [persist(), hashLink(), clockLink(), statusLink(), gameLink()];
  return () => {
    for (const s of stops) s();
  };
}
