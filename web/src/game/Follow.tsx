// The "Follow the game" dialog, the fleet finder (Ctrl or Cmd + F), and the router's note while
// following.
import { useEffect, useState } from 'react';
import { Dialog } from '../ui/Dialog';
import { page, usePage } from '../state/page';
import { t } from '../state/messages';
import { formatShown } from '../state/time';
import { getGameBoat } from '../api/game';
import { sailByNumber, OPTION_LETTERS } from '../state/setup';
import { findBoats } from './fleet';
import { type FleetBoat } from '../state/game';
import { setFollow, setGame } from './controller';
import type { GameLink } from '../state/game';
import { GAME_OPTIONS } from './link';
import { loadedMap } from '../map/overlays';

type Mark = 'ok' | 'todo' | 'wait' | 'unknown';
const MARKS: Record<Mark, string> = { ok: '✓', todo: '!', wait: '…', unknown: '–' };

export function followChecks(link: GameLink, when: (ms: number) => string): { extension: [Mark, string]; game: [Mark, string] } {
  const ext = link.extension;
  const seen = !!ext?.seen;
  let extension: [Mark, string];
  if (link.boat || seen) extension = ['ok', ext?.state?.version ? t('follow.ext.installedVersion', { version: ext.state.version }) : t('follow.ext.installed')];
  else if ((ext?.upSeconds ?? Infinity) < 75) extension = ['wait', t('follow.ext.looking')];
  else extension = ['todo', t('follow.ext.missing')];
  let game: [Mark, string];
  const st = ext?.state;
  if (link.boat) game = ['ok', t('follow.game.open', { time: link.boat.calcTime ? when(Date.parse(link.boat.calcTime)) : '' })];
  else if (!seen) game = ['unknown', t('follow.game.unknown')];
  else if (link.off === 'elsewhere') game = ['todo', t('follow.off.elsewhere')];
  else if (st?.gameOpen && st.account && st.boat) game = ['wait', t('follow.game.coming')];
  else if (st?.gameOpen && st.account) game = ['todo', t('follow.game.noBoat')];
  else if (st?.gameOpen) game = ['todo', t('follow.game.noAccount')];
  else game = ['todo', st?.why ? t('follow.game.closedWhy', { why: st.why }) : t('follow.game.closed')];
  return { extension, game };
}

export function FollowDialog() {
  const link = usePage((s) => s.game.link);
  const zone = usePage((s) => s.view.units.time);
  useEffect(() => {
    // Asks the game's boat every 3 s while the dialog is open.
    let stopped = false;
    const ask = () =>
      getGameBoat().then(
        (b) => !stopped && page.update({ gameBoat: b }),
        () => {},
      );
    void ask();
    const timer = setInterval(ask, 3000);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, []);
  const c = followChecks(link, (ms) => formatShown(ms, zone));
  const row = (label: string, [mark, text]: [Mark, string]) => (
    <div className={`follow-check ${mark}`}>
      <span className="mark">{MARKS[mark]}</span>
      <span className="label">{label}</span>
      <span>{text}</span>
    </div>
  );
  return (
    <Dialog title={t('follow.title')}>
      {row(t('follow.ext'), c.extension)}
      {row(t('follow.game'), c.game)}
      <div className="buttons">
        <button type="button" onClick={() => page.update({ dialog: 'help' })}>
          {c.extension[0] === 'todo' ? t('follow.howTo') : t('follow.help')}
        </button>
        {link.boat ? (
          <button
            type="button"
            onClick={() => {
              page.update({ dialog: null });
              void setFollow(true);
            }}
          >
            {t('follow.follow')}
          </button>
        ) : (
          <button type="button" onClick={() => page.update({ dialog: null })}>
            {t('follow.close')}
          </button>
        )}
      </div>
    </Dialog>
  );
}

// The map eases to a found boat (zoom 8 at least, 700 ms) and marks it for 15 s.
export function goToBoat(b: FleetBoat): void {
  page.update({ dialog: null });
  setGame({ found: { userId: b.userId, until: Date.now() + 15_000 } });
  setTimeout(() => {
    const f = page.getState().game.found;
    if (f && f.userId === b.userId && f.until <= Date.now()) setGame({ found: null });
  }, 15_000);
  const map = loadedMap();
  map?.easeTo({ center: [b.lon, b.lat], zoom: Math.max(8, map.getZoom()), duration: 700 });
}

export function FleetFinder() {
  const fleet = usePage((s) => s.game.fleet);
  const [text, setText] = useState('');
  const [at, setAt] = useState(0);
  const { shown, more } = findBoats(fleet, text);
  const i = Math.min(at, Math.max(0, shown.length - 1));
  return (
    <Dialog title={t('fleet.finder')}>
      <input
        className="finder"
        autoFocus
        aria-label={t('fleet.finder')}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          setAt(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') setAt(Math.min(shown.length - 1, i + 1));
          else if (e.key === 'ArrowUp') setAt(Math.max(0, i - 1));
          else if (e.key === 'Enter' && shown[i]) goToBoat(shown[i]);
          else return;
          e.preventDefault();
        }}
      />
      <div className="finder-list" role="listbox">
        {shown.map((b, k) => (
          <button type="button" role="option" aria-selected={k === i} key={b.userId} className={k === i ? 'on' : ''} onClick={() => goToBoat(b)}>
            {b.name}
            {b.rank !== null && <span className="muted"> · {t('fleet.rank', { rank: b.rank })}</span>}
          </button>
        ))}
      </div>
      {text.trim() && shown.length === 0 && <p className="muted">{t('fleet.noBoat')}</p>}
      {more > 0 && <p className="muted">{t('fleet.more', { n: more })}</p>}
    </Dialog>
  );
}

const optionLabel = (letter: string) => t(`option.${Object.keys(GAME_OPTIONS).find((k) => GAME_OPTIONS[k] === letter) ?? letter}`);

// The router's note while following, joined by " · ".
export function followNote(s: ReturnType<typeof page.getState>, now: number): string | null {
  if (!s.router.follow) return null;
  const g = s.game.link;
  const zone = s.view.units.time;
  if (!g.boat) {
    const why = t(`follow.off.${g.off ?? 'none'}`);
    return g.since ? t('follow.note.offSince', { since: formatShown(Date.parse(g.since), zone), why }) : t('follow.note.off', { why });
  }
  const b = g.boat;
  const at = b.calcTime ? Date.parse(b.calcTime) : now;
  const minutes = Math.floor((now - at) / 60000);
  const parts = [t('follow.note.calc', { time: formatShown(at, zone), age: minutes < 1 ? t('follow.note.underMinute') : t('follow.note.minutes', { n: minutes }) })];
  if (minutes >= 6) parts.push(t('follow.note.stale'));
  if (b.sail !== null) parts.push(b.autosail ? t('follow.note.autosail', { sail: sailByNumber(b.sail).label }) : sailByNumber(b.sail).label);
  if (b.twa !== null) parts.push(t(b.twa < 0 ? 'follow.note.port' : 'follow.note.starboard'));
  if (b.options) {
    const letters = [...OPTION_LETTERS].filter((l) => s.setup.opt.includes(l) && l !== 'a');
    parts.push(letters.length ? letters.map(optionLabel).join(', ') : t('follow.note.noOptions'));
  }
  if (s.game.unknownOptions.length) parts.push(t('follow.note.unknownOptions', { names: s.game.unknownOptions.join(', ') }));
  if (b.stamina !== null) parts.push(t('follow.note.stamina', { n: Math.round(Math.min(100, Math.max(0, b.stamina))) }));
  return parts.join(' · ');
}
