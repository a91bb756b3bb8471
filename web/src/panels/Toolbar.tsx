// The toolbar, left to right: the app menu (desktop application), the time with the run line, play
// and speeds, the model, the fields, the game's controls (game mode), the side panel and help, the
// modes and the theme, then the badges.
import { useEffect, useRef, useState } from 'react';
import { usePage, resolvedTheme } from '../state/page';
import { t, tn, language } from '../state/messages';
import { formatEditable, formatShown, parseTypedTime, PLAY_SPEEDS } from '../state/time';
import { chooseField, followClock, nextTheme, openDialog, runAction, setMode, togglePlay } from '../state/control';
import { displayTime, setTime } from '../state/clock';
import { hasKeyAction } from '../state/registries';
import { Toggle } from '../ui/widgets';
import { runLine, TOOLBAR_FIELDS } from './fields';
import { fieldAvailable, fieldShown } from '../state/fields';
import { gameBlend } from './blend';
import { ms, shownRun } from '../state/runs';
import { postMenu, type MenuId } from '../api/app';
import { BUILD } from '../state/config';
import { setView } from '../state/page';
import { openMakerPage } from '../state/desktop';
import { LabTools } from '../lab/LabUi';
import { AlarmChip } from '../game/Alarm';

function useMinute(): number {
  return usePage((s) => s.clock);
}

function TimeControl() {
  const time = usePage(displayTime);
  const zone = usePage((s) => s.view.units.time);
  const following = usePage((s) => s.view.time === 'now');
  const [editing, setEditing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (editing !== null) input.current?.select();
  }, [editing !== null]); // eslint-disable-line react-hooks/exhaustive-deps
  if (editing !== null) {
    return (
      <span className="time-edit">
        <input
          ref={input}
          className="time-input"
          value={editing}
          aria-label={t('toolbar.time.edit')}
          onChange={(e) => setEditing(e.target.value)}
          onBlur={() => {
            setEditing(null);
            setError(null);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              const v = parseTypedTime(editing, zone, time);
              if (v === null) setError(t('toolbar.time.bad'));
              else {
                setTime(v);
                setEditing(null);
                setError(null);
              }
            } else if (e.key === 'Escape') {
              e.stopPropagation();
              setEditing(null);
              setError(null);
            }
          }}
        />
        {error && <span className="time-error">{error}</span>}
      </span>
    );
  }
  return (
    <button type="button" className={`time${following ? ' following' : ''}`} title={t('toolbar.time.title')} onClick={() => setEditing(formatEditable(time, zone))}>
      {formatShown(time, zone, language())}
    </button>
  );
}

function RunLine() {
  const runs = usePage((s) => s.runs);
  const asked = usePage((s) => s.runsAsked);
  const mode = usePage((s) => s.mode);
  const minute = useMinute();
  const run = shownRun(runs);
  if (!run || !runs) {
    return (
      <span className="run-line none" title={asked ? t('toolbar.noRun.title') : t('toolbar.asking.title')}>
        {asked ? t('toolbar.noRun') : '…'}
      </span>
    );
  }
  const label = runs.models.find((m) => m.id === runs.model)?.label ?? runs.model;
  const blend = mode === 'vr' && runs.model === 'gfs' ? gameBlend(runs.loaded.map((r) => ms(r.cycle)), runs.gameDelayHours, runs.gameBlendHours, minute) : null;
  const text = runLine({ modelLabel: label, run, gameMode: mode === 'vr', gameCycle: runs.gameActiveCycle ? ms(runs.gameActiveCycle) : null, blend, loading: null });
  return <span className="run-line">{text}</span>;
}

function ModelSelect() {
  const runs = usePage((s) => s.runs);
  const model = usePage((s) => s.view.model);
  const models = runs?.models ?? [];
  const greyed = models.filter((m) => m.newest === null && m.id !== model);
  const title =
    t('toolbar.model.title') +
    (greyed.length
      ? t('toolbar.model.greyed') + greyed.map((m) => (m.fetched === false ? t('toolbar.model.notFetched', { label: m.label }) : t('toolbar.model.coming', { label: m.label }))).join('; ')
      : '');
  return (
    <select className="model" value={model} title={title} aria-label={t('toolbar.model')} onChange={(e) => setView({ model: e.target.value })}>
      {models.length === 0 && <option value={model}>{model}</option>}
      {models.map((m) => (
        <option key={m.id} value={m.id} className={m.newest === null ? 'greyed' : undefined}>
          {m.label}
        </option>
      ))}
    </select>
  );
}

const FIELD_ICONS: Record<string, string> = { wind: '≋', temp: '🌡', clouds: '☁', rain: '☂', pressure: '◎' };

function Fields() {
  const view = usePage((s) => s.view);
  const runs = usePage((s) => s.runs);
  const run = shownRun(runs);
  return (
    <span className="group fields">
      {TOOLBAR_FIELDS.map((f) => {
        const ok = fieldAvailable(run, f, view.cmp !== null);
        return (
          <Toggle key={f} on={fieldShown(view, f)} disabled={!ok} onClick={() => chooseField(f)} title={`${t(`fields.${f}.title`)} (Shift+${f === 'temp' ? 'T' : f[0].toUpperCase()})${ok ? '' : ` — ${t('fields.unavailable')}`}`}>
            {FIELD_ICONS[f]}
          </Toggle>
        );
      })}
      <Toggle on={view.particles} onClick={() => setView({ particles: !view.particles })} title={t('fields.particles.title')}>
        ⁘
      </Toggle>
    </span>
  );
}

function GameControls() {
  const start = usePage((s) => s.setup.from);
  const button = (action: Parameters<typeof runAction>[0], key: string, icon: string, extra?: { disabled?: boolean }) => (
    <button type="button" className="tb" title={`${t(`toolbar.${key}`)} (${t(`toolbar.${key}.key`)})`} disabled={!hasKeyAction(action) || extra?.disabled} onClick={() => runAction(action)}>
      {icon}
    </button>
  );
  return (
    <span className="group game">
      {button('races', 'races', '⚑')}
      {button('follow', 'follow', '⌖')}
      {button('fleet', 'fleet', '⛵')}
      {button('route', 'route', '➤')}
      {button('quick-route', 'quickRoute', '⋯')}
      {button('projections', 'projections', '⟋')}
      {button('centre-boat', 'centre', '◉', { disabled: !start })}
    </span>
  );
}

const MENU: ({ id: string; menu?: MenuId; dialog?: 'settings' | 'downloads' | 'help' | 'support' | 'acknowledgements'; maker?: 'feedback' } | null)[] = [
  { id: 'settings', dialog: 'settings' },
  { id: 'downloads', dialog: 'downloads' },
  { id: 'help', dialog: 'help' },
  { id: 'beer', dialog: 'support' },
  null,
  { id: 'exportRoutes' },
  { id: 'dataFolder', menu: 'data-folder' },
  { id: 'logFolder', menu: 'log-folder' },
  { id: 'feedback', maker: 'feedback' },
  { id: 'reportProblem', menu: 'report-problem' },
  { id: 'copyLog', menu: 'copy-log' },
  null,
  { id: 'reload' },
  { id: 'checkUpdates', menu: 'check-updates' },
  { id: 'acknowledgements', dialog: 'acknowledgements' },
  { id: 'about', menu: 'about' },
];

function AppMenu() {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [open]);
  return (
    <span className="app-menu">
      <button
        type="button"
        className="tb"
        title={t('appMenu.title')}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={(e) => {
          e.stopPropagation();
          setOpen(!open);
        }}
      >
        ☰
      </button>
      {open && (
        <div className="menu" role="menu">
          {MENU.filter((m) => m?.id !== 'beer' || BUILD.ZEL_SUPPORT_FRAME).map((m, i) =>
            m === null ? (
              <hr key={i} />
            ) : (
              <button
                type="button"
                role="menuitem"
                key={m.id}
                onClick={() => {
                  setOpen(false);
                  if (m.dialog) openDialog(m.dialog);
                  else if (m.menu) void postMenu(m.menu);
                  else if (m.maker) openMakerPage(m.maker, BUILD.ZEL_FEEDBACK_PAGE);
                  else if (m.id === 'reload') location.reload();
                  else if (m.id === 'exportRoutes') window.dispatchEvent(new CustomEvent('zel:app', { detail: { run: 'export-routes' } }));
                }}
              >
                {t(`appMenu.${m.id}`)}
              </button>
            ),
          )}
        </div>
      )}
    </span>
  );
}

export function Toolbar() {
  const inApp = usePage((s) => s.inApp && !!s.app);
  const mode = usePage((s) => s.mode);
  const playing = usePage((s) => s.playing);
  const speed = usePage((s) => s.view.speed);
  const hasRun = usePage((s) => shownRun(s.runs) !== null);
  const following = usePage((s) => s.view.time === 'now');
  const theme = usePage((s) => s.theme);
  const dark = usePage((s) => resolvedTheme(s) === 'dark');
  const side = usePage((s) => s.side.open);
  const update = usePage((s) => s.update?.available ?? null);
  const installing = usePage((s) => !!s.update?.installing);
  useEffect(() => {
    performance.mark('zel:toolbar');
  }, []);
  return (
    <div className="toolbar" role="toolbar">
      {inApp && <AppMenu />}
      <span className="group time-group">
        <TimeControl />
        <RunLine />
      </span>
      <span className="group play">
        <Toggle on={playing} disabled={!hasRun} onClick={togglePlay} title={playing ? t('toolbar.pause') : t('toolbar.play')}>
          {playing ? '❚❚' : '▶'}
        </Toggle>
        <Toggle on={following} onClick={followClock} title={t('toolbar.now.title')}>
          {t('toolbar.now')}
        </Toggle>
        {PLAY_SPEEDS.map((v) => (
          <Toggle key={v} on={speed === v} className="speed" onClick={() => setView({ speed: v })} title={tn('toolbar.speed', 3 * v, { h: 3 * v })}>
            {v}
          </Toggle>
        ))}
      </span>
      <ModelSelect />
      <Fields />
      {mode === 'vr' && <GameControls />}
      <LabTools />
      <span className="group">
        <Toggle on={side} onClick={() => runAction('side')} title={t('toolbar.side')}>
          ◧
        </Toggle>
        <button type="button" className="tb" onClick={() => openDialog('help')} title={t('toolbar.help')}>
          ?
        </button>
      </span>
      <span className="group modes">
        <Toggle on={mode === 'weather'} onClick={() => setMode('weather')} title={t('toolbar.mode.title')}>
          {t('modes.weather')}
        </Toggle>
        <Toggle on={mode === 'vr'} onClick={() => setMode('vr')} title={t('toolbar.mode.title')}>
          {t('modes.vr')}
        </Toggle>
        <button type="button" className="tb" onClick={nextTheme} title={`${t('toolbar.theme.title')}: ${t(`toolbar.theme.${theme}`)} (d)`}>
          {theme === 'auto' ? '◐' : dark ? '☾' : '☀'}
        </button>
      </span>
      <span className="group badges">
        <AlarmChip />
        {update && (
          <button type="button" className="badge" onClick={() => openDialog('update')} title={t('update.badge', { version: update.version })}>
            {installing ? '⟳' : '⬆'} {update.version}
          </button>
        )}
        {BUILD.ZEL_SUPPORT_FRAME && (
          <button type="button" className="badge" onClick={() => openDialog('support')} title={t('beer.badge')}>
            🍺
          </button>
        )}
      </span>
    </div>
  );
}

