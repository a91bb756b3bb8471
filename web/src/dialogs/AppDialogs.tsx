// The application's dialogs: settings, downloads, weather models, update, help, acknowledgements,
// support. Which one is open is the store's `dialog`.
import { useEffect, useState } from 'react';
import { getSettings, postInstall, postMenu, putSettings } from '../api/app';
import { pollDownloads, pollUpdate } from '../api/polls';
import type { DownloadsAnswer, Settings } from '../api/types';
import { page, usePage } from '../state/page';
import { dialogContent } from '../state/registries';
import { LANGUAGE_NAMES, pickLanguage, t } from '../state/messages';
import { LANGUAGES, prefs, writeRaw } from '../state/storage';
import { formatClock } from '../state/time';
import { closeDialog, openDialog, setDialogClosable } from '../state/control';
import { openLink, openMakerPage } from '../state/desktop';
import { BUILD } from '../state/config';
import { Bar } from '../ui/widgets';
import { Dialog } from '../ui/Dialog';
import { AlarmSwitches } from '../game/Alarm';
import { LabList } from '../lab/LabUi';
import { MODEL_ORDER, downloadsNow, forecastLines, gridText, hereLines, nextRun, onDisk, outLines, runsText, savedText, settingsDirty, toggleModel, updateProgress } from './logic';
import { modelInfo, ms } from '../state/runs';
import { passText } from '../panels/downloads';
import { KEY_HELP } from './help';

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

function SettingsDialog() {
  const app = usePage((s) => s.app);
  const saved = usePage((s) => s.settings);
  const runs = usePage((s) => s.runs);
  // The edit starts as the saved settings; `draft` holds it once the user changed something.
  const [draft, setEdit] = useState<Settings | null>(null);
  const edit = draft ?? saved;
  const [status, setStatus] = useState<string | null>(null);
  useEffect(() => {
    if (!saved) getSettings().then((s) => page.update({ settings: s }), (e) => setStatus(t('settings.failed', { message: messageOf(e) })));
  }, [saved]);
  if (!app)
    return (
      <Dialog title={t('settings.title')}>
        {t('settings.needsApp')}
        <AlarmSwitches />
        <LabList />
      </Dialog>
    );
  const all = [...MODEL_ORDER, ...(runs?.models ?? []).map((m) => m.id).filter((id) => !MODEL_ORDER.includes(id))];
  const label = (id: string) => runs?.models.find((m) => m.id === id)?.label ?? id;
  const set = (change: Partial<Settings>) => edit && setEdit({ ...edit, ...change });
  const lang = prefs.language();
  return (
    <Dialog title={t('settings.title')} wide>
      <p>{t('settings.version', { version: app.version, platform: app.platform, port: app.port })}</p>
      {app.port !== app.wantedPort && <p className="warning">{t('settings.portTaken', { wanted: app.wantedPort, port: app.port })}</p>}
      <p>{app.land ? t('settings.land', { land: app.land }) : t('settings.noLand')}</p>
      <div className="row">
        <span className="label">{t('settings.language')}</span>
        <select
          value={lang}
          onChange={(e) => {
            writeRaw('zel.language', e.target.value);
            location.reload();
          }}
        >
          <option value="system">{t('settings.language.system', { language: LANGUAGE_NAMES[pickLanguage('system', navigator.languages)] })}</option>
          {LANGUAGES.map((l) => (
            <option key={l} value={l}>
              {LANGUAGE_NAMES[l]}
            </option>
          ))}
        </select>
      </div>
      <p className="muted">{t('settings.language.note')}</p>
      <AlarmSwitches />
      <LabList />
      <div className="row">
        <span className="label">{t('settings.logs')}</span>
        <code>{app.logDir}</code>
        <button type="button" className="tb" onClick={() => postMenu('log-folder')}>
          {t('settings.goTo')}
        </button>
      </div>
      {edit && (
        <>
          <div className="row">
            <span className="label">{t('settings.port')}</span>
            <input type="number" min={1024} max={65535} value={edit.port} onChange={(e) => set({ port: Math.min(65535, Math.max(1024, Number(e.target.value) || 8083)) })} />
          </div>
          <div className="row">
            <span className="label">{t('settings.dataDir')}</span>
            <input type="text" value={edit.dataDir ?? ''} placeholder={app.defaultDataDir ?? ''} onChange={(e) => set({ dataDir: e.target.value || null })} />
            <button type="button" className="tb" onClick={() => set({ dataDir: null })}>
              {t('settings.default')}
            </button>
            <button type="button" className="tb" onClick={() => postMenu('data-folder')}>
              {t('settings.goTo')}
            </button>
          </div>
          <label className="switch">
            <input type="checkbox" checked={edit.fetch} onChange={(e) => set({ fetch: e.target.checked })} />
            {t('settings.fetch')}
          </label>
          <div className="row">
            <span className="label">{t('settings.models')}</span>
            <span className="controls wrap">
              {all.map((id) => (
                <label key={id} className="switch">
                  <input type="checkbox" checked={id === 'gfs' || edit.models.includes(id)} disabled={id === 'gfs' || !edit.fetch} onChange={() => set({ models: toggleModel(edit.models, id, all) })} />
                  {label(id)}
                </label>
              ))}
            </span>
          </div>
          <div className="row">
            <span className="label">{t('settings.forecast')}</span>
            {[10, 16].map((d) => (
              <label key={d} className="switch">
                <input type="radio" checked={edit.forecastDays === d} onChange={() => set({ forecastDays: d })} />
                {t('settings.days', { n: d })}
              </label>
            ))}
          </div>
          <label className="switch">
            <input type="checkbox" checked={edit.displayOnDemand} onChange={(e) => set({ displayOnDemand: e.target.checked })} />
            {t('settings.onDemand')}
          </label>
          <div className="row">
            <span className="label">{t('settings.keepDays')}</span>
            <input type="number" min={1} max={30} value={edit.keepDays} onChange={(e) => set({ keepDays: Math.min(30, Math.max(1, Math.round(Number(e.target.value)) || 3)) })} />
          </div>
          <label className="switch">
            <input type="checkbox" checked={edit.keepGfs === true} onChange={(e) => set({ keepGfs: e.target.checked })} />
            {t('settings.keepGfs')}
          </label>
          <div className="row">
            <span className="label">{t('settings.channel')}</span>
            <select value={edit.updateChannel} onChange={(e) => set({ updateChannel: e.target.value })}>
              <option value="stable">{t('settings.channel.stable')}</option>
              <option value="beta">{t('settings.channel.beta')}</option>
            </select>
          </div>
          <label className="switch">
            <input type="checkbox" checked={edit.telemetry} onChange={(e) => set({ telemetry: e.target.checked })} />
            {t('settings.telemetry')}
          </label>
        </>
      )}
      <div className="buttons">
        <button type="button" onClick={() => openDialog('downloads')}>
          {t('settings.downloads')}
        </button>
        <button
          type="button"
          className="primary"
          disabled={!settingsDirty(edit, saved)}
          onClick={async () => {
            if (!edit) return;
            try {
              const a = await putSettings(edit);
              page.update({ settings: a.settings });
              setEdit(a.settings);
              setStatus(savedText(a, label));
            } catch (e) {
              setStatus(t('settings.failed', { message: messageOf(e) }));
            }
          }}
        >
          {t('settings.save')}
        </button>
      </div>
      {status && <p className="status">{status}</p>}
    </Dialog>
  );
}

const FIELD_KEYS = ['wind', 'pressure', 'clouds', 'rain', 'temp', 'snow'];

function DownloadsDialog() {
  const [answer, setAnswer] = useState<DownloadsAnswer | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const runs = usePage((s) => s.runs);
  const zone = usePage((s) => s.view.units.time);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const p = pollDownloads({
      answer: (a) => {
        setAnswer(a);
        setError(null);
        setNow(Date.now());
      },
      failed: (e) => setError(messageOf(e)),
    });
    return () => p.stop();
  }, []);
  let body;
  if (answer === null) body = <p>{t('downloads.older')}</p>;
  else if (answer === undefined) body = <p className="muted">…</p>;
  else {
    const land = answer.land;
    body = (
      <table className="downloads">
        <thead>
          <tr>
            <th>{t('downloads.model')}</th>
            <th>{t('downloads.fields')}</th>
            <th>{t('downloads.now')}</th>
            <th>{t('downloads.nextRun')}</th>
            <th>{t('downloads.onDisk')}</th>
          </tr>
        </thead>
        <tbody>
          {answer.models.map((m) => {
            const info = modelInfo(runs, m.id);
            const seen = m.status?.cycle ? ms(m.status.cycle) : m.disk ? ms(m.disk.newest) : null;
            return (
              <tr key={m.id}>
                <td>{info?.label ?? m.id}</td>
                <td className="fields">
                  {FIELD_KEYS.map((f) => {
                    const has = info?.fields.includes(f) ?? f === 'wind';
                    return (
                      <span key={f} title={t(`fields.${f}`)}>
                        {has ? '✓' : '—'}
                        {has && answer.displayOnDemand && !['wind', 'pressure'].includes(f) ? '*' : ''}
                      </span>
                    );
                  })}
                </td>
                <td>
                  {downloadsNow(m, answer, info, now, zone).map((l, i) => (
                    <div key={i}>
                      {l.text} {l.share !== null && <Bar share={l.share} />}
                    </div>
                  ))}
                </td>
                <td>{m.fetched ? nextRun(info, seen, now, zone) : ''}</td>
                <td>{onDisk(m)}</td>
              </tr>
            );
          })}
          <tr>
            <td>{t('strip.land')}</td>
            <td />
            <td>
              {land.status?.pass && <div>{passText(land.status.pass, now)}</div>}
              <div>{land.source ? t('downloads.land.in', { source: land.source }) : land.pending ? t('downloads.land.pending') : t('downloads.land.none')}</div>
              <div>{answer.coast.osm === 'disk' || answer.coast.gshhg === 'disk' ? t('downloads.coast.disk') : answer.coast.osm || answer.coast.gshhg ? t('downloads.coast.storage') : t('downloads.coast.none')}</div>
            </td>
            <td />
            <td />
          </tr>
        </tbody>
      </table>
    );
  }
  const total = answer ? answer.models.reduce((a, m) => a + (m.disk?.bytes ?? 0), 0) : 0;
  return (
    <Dialog title={t('downloads.title')} wide>
      <p>{t('downloads.intro')}</p>
      {body}
      {error && <p className="error">{error}</p>}
      {answer && (
        <ul className="notes-list">
          <li>{t('downloads.note.keep', { days: answer.keepDays, total: (total / 1e9).toFixed(1) })}</li>
          {answer.displayOnDemand && <li>{t('downloads.note.onDemand')}</li>}
          <li>{t('downloads.note.stop')}</li>
        </ul>
      )}
    </Dialog>
  );
}

function ModelsDialog() {
  const runs = usePage((s) => s.runs);
  const shown = usePage((s) => s.view.model);
  const now = usePage((s) => s.clock);
  const zone = usePage((s) => s.view.units.time);
  const lines = (xs: string[]) => xs.map((x, i) => <div key={i}>{x}</div>);
  return (
    <Dialog title={t('models.title')} wide>
      <table className="models">
        <thead>
          <tr>
            <th>{t('models.col.model')}</th>
            <th>{t('models.col.grid')}</th>
            <th>{t('models.col.runs')}</th>
            <th>{t('models.col.forecast')}</th>
            <th>{t('models.col.out')}</th>
            <th>{t('models.col.fields')}</th>
            <th>{t('models.col.here')}</th>
          </tr>
        </thead>
        <tbody>
          {(runs?.models ?? []).map((m) => {
            const grid = gridText(m);
            const perDay = runsText(m);
            return (
              <tr key={m.id} data-model={m.id}>
                <td>
                  <b>{m.label}</b>
                  {m.id === shown && <span className="muted"> · {t('models.onMap')}</span>}
                  <div className="muted">{m.ai ? t('models.ai') : t('models.physics')}</div>
                </td>
                <td>
                  {grid.spacing && <div>{grid.spacing}</div>}
                  <div className="muted">{grid.area}</div>
                </td>
                <td>
                  <div>{perDay.perDay}</div>
                  {perDay.skipped && <div className="muted">{perDay.skipped}</div>}
                </td>
                <td>{lines(forecastLines(m))}</td>
                <td>{lines(outLines(m, now, zone))}</td>
                <td>{m.fields.map((f) => t(`fields.${f}`)).join(', ')}</td>
                <td>{lines(hereLines(m))}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <ul className="notes-list muted">
        <li>{t('models.notes')}</li>
        <li>{t('models.notes.grids')}</li>
        <li>{t('models.notes.kinds')}</li>
      </ul>
    </Dialog>
  );
}

function UpdateDialog() {
  const update = usePage((s) => s.update);
  const [error, setError] = useState<string | null>(null);
  const installing = !!update?.installing;
  useEffect(() => {
    setDialogClosable(() => !page.getState().update?.installing);
    return () => setDialogClosable(() => true);
  }, []);
  useEffect(() => {
    if (!installing) return;
    const p = pollUpdate({ status: (s) => s && page.update({ update: s }) });
    return () => p.stop();
  }, [installing]);
  if (!update?.available) return <Dialog title={t('update.none')}>{t('update.none')}</Dialog>;
  const progress = updateProgress(update);
  return (
    <Dialog title={t('update.title', { version: update.available.version })} closable={!installing}>
      <p>{t('update.have', { current: update.current, channel: update.channel === 'beta' ? t('update.beta') : '' })}</p>
      {update.available.notes && <pre className="notes-text">{update.available.notes}</pre>}
      <p className="muted">{t('update.explain')}</p>
      {progress && (
        <div>
          {progress} <Bar share={update.installing?.total ? update.installing.got / update.installing.total : 0} />
        </div>
      )}
      {(error || (update.error && !installing)) && <p className="error">{error ?? t('update.failed', { error: update.error ?? '' })}</p>}
      <div className="buttons">
        <button type="button" disabled={installing} onClick={closeDialog}>
          {t('update.later')}
        </button>
        <button
          type="button"
          className="primary"
          disabled={installing}
          onClick={async () => {
            setError(null);
            try {
              await postInstall();
              page.update((s) => ({ update: s.update ? { ...s.update, installing: s.update.installing ?? { got: 0, total: null }, error: null } : s.update }));
            } catch (e) {
              setError(t('update.failed', { error: messageOf(e) }));
            }
          }}
        >
          {t('update.install')}
        </button>
      </div>
    </Dialog>
  );
}

const HELP_TABS = ['weather', 'map', 'router', 'routes'] as const;
type HelpSection = 'toolbar' | 'onMap' | 'keyboard' | 'panels' | 'followGame' | 'alarm' | 'weather' | 'map' | 'router' | 'routes' | 'side' | 'slow' | 'problem';
const SECTIONS_OF: Record<(typeof HELP_TABS)[number], readonly HelpSection[]> = {
  weather: ['toolbar', 'onMap', 'keyboard', 'weather', 'slow', 'problem'],
  map: ['map', 'onMap', 'keyboard', 'slow'],
  router: ['router', 'panels', 'followGame', 'alarm', 'side', 'keyboard'],
  routes: ['routes', 'side', 'problem'],
};

function GameState() {
  const game = usePage((s) => s.gameBoat);
  const zone = usePage((s) => s.view.units.time);
  if (!game) return <p>{t('help.game.none')}</p>;
  if (game.on) {
    const calc = game.boat?.calcTime;
    return <p>{t('help.game.open', { time: typeof calc === 'string' || typeof calc === 'number' ? formatClock(new Date(calc).getTime(), zone) : '?' })}</p>;
  }
  if (game.why === 'none' && !game.since) return <p>{t('help.game.none')}</p>;
  return <p>{game.since ? t('help.game.closedSince', { why: game.why ?? 'none', since: formatClock(ms(game.since), zone) }) : t('help.game.closed', { why: game.why ?? 'none' })}</p>;
}

function HelpDialog() {
  const tab = usePage((s) => s.helpTab);
  const mode = usePage((s) => s.mode);
  const inApp = usePage((s) => !!s.app && s.inApp);
  const tabs = mode === 'vr' ? HELP_TABS : HELP_TABS.slice(0, 2);
  const current = tabs.includes(tab) ? tab : 'weather';
  return (
    <Dialog title={t('help.title')} wide>
      <div className="tabs" role="tablist">
        {tabs.map((k) => (
          <button type="button" role="tab" key={k} aria-selected={k === current} className={`tab${k === current ? ' on' : ''}`} onClick={() => page.update({ helpTab: k })}>
            {t(`help.tab.${k}`)}
          </button>
        ))}
      </div>
      {SECTIONS_OF[current]
        .filter((s) => mode === 'vr' || !['followGame', 'alarm', 'router', 'routes', 'side'].includes(s))
        .map((s) => (
          <section key={s}>
            <h3>{t(`help.section.${s}`)}</h3>
            {s === 'keyboard' ? (
              <table className="keys">
                <tbody>
                  {KEY_HELP.filter((k) => mode === 'vr' || !k.game).map((k) => (
                    <tr key={k.keys}>
                      <td>
                        <kbd>{k.keys}</kbd>
                      </td>
                      <td>{t(`help.key.${k.id}`)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            ) : s === 'followGame' ? (
              <>
                <p>{t('help.text.followGame')}</p>
                <GameState />
              </>
            ) : (
              <p>{t(`help.text.${s}`)}</p>
            )}
          </section>
        ))}
      <div className="buttons">
        {BUILD.ZEL_FEEDBACK_PAGE || inApp ? (
          <button type="button" onClick={() => openMakerPage('feedback', BUILD.ZEL_FEEDBACK_PAGE)}>
            {t('help.feedback')}
          </button>
        ) : null}
        {inApp && (
          <button type="button" onClick={() => openDialog('settings')}>
            {t('help.settings')}
          </button>
        )}
        <button type="button" onClick={() => openDialog('acknowledgements')}>
          {t('help.acknowledgements')}
        </button>
      </div>
    </Dialog>
  );
}

const DATA_SOURCES: { name: string; licence: string; credit: string; url?: string }[] = [
  { name: 'NOAA GFS, AIGFS', licence: 'public domain', credit: 'NOAA', url: 'https://www.nco.ncep.noaa.gov/pmb/products/gfs/' },
  { name: 'ECMWF IFS, AIFS', licence: 'CC BY 4.0', credit: 'Source: ECMWF open data, CC BY 4.0', url: 'https://www.ecmwf.int/en/forecasts/datasets/open-data' },
  { name: 'DWD ICON-EU', licence: 'CC BY 4.0', credit: 'Deutscher Wetterdienst', url: 'https://opendata.dwd.de/' },
  { name: 'ECCC GDPS', licence: 'ECCC Data Servers End-use Licence', credit: 'Environment and Climate Change Canada', url: 'https://eccc-msc.github.io/open-data/licence/readme_en/' },
  { name: 'GSHHG', licence: 'LGPL-3.0', credit: 'ack.gshhg', url: 'https://www.soest.hawaii.edu/pwessel/gshhg/' },
  { name: 'OpenStreetMap', licence: 'ODbL', credit: '© OpenStreetMap contributors', url: 'https://www.openstreetmap.org/copyright' },
  { name: 'Natural Earth', licence: 'public domain', credit: 'Natural Earth', url: 'https://www.naturalearthdata.com/' },
  { name: 'GeoNames', licence: 'CC BY 4.0', credit: 'ack.geonames', url: 'https://www.geonames.org/' },
  { name: 'Noto Sans', licence: 'SIL OFL 1.1', credit: 'ack.noto', url: 'https://notofonts.github.io/' },
  { name: 'ack.polars', licence: 'ack.polars.licence', credit: 'ack.polars.credit' },
];

interface PackageLicence {
  name: string;
  version: string;
  licence: string;
  text: string | null;
}

function AcknowledgementsDialog() {
  const [packages, setPackages] = useState<PackageLicence[] | null | undefined>(undefined);
  useEffect(() => {
    fetch('/licences/packages.json')
      .then((r) => (r.ok ? r.json() : null))
      .then((j: { packages?: PackageLicence[] } | null) => setPackages(j?.packages ?? null), () => setPackages(null));
  }, []);
  const tx = (s: string) => (s.startsWith('ack.') ? t(s) : s);
  return (
    <Dialog title={t('ack.title')} wide>
      <h3>{t('ack.data')}</h3>
      <table className="ack">
        <tbody>
          {DATA_SOURCES.map((d) => (
            <tr key={d.name}>
              <td>{d.url ? <a href={d.url} onClick={(e) => { e.preventDefault(); openLink(d.url as string); }}>{tx(d.name)}</a> : tx(d.name)}</td>
              <td>{tx(d.licence)}</td>
              <td>{tx(d.credit)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <h3>{t('ack.libraries')}</h3>
      {packages === undefined ? (
        <p className="muted">…</p>
      ) : packages === null ? (
        <p>{t('ack.noList')}</p>
      ) : (
        packages.map((p) => (
          <details key={p.name}>
            <summary>
              {p.name} {p.version} · {p.licence}
            </summary>
            <pre className="licence">{p.text ?? t('ack.noFile', { licence: p.licence })}</pre>
          </details>
        ))
      )}
    </Dialog>
  );
}

function SupportDialog() {
  const [loaded, setLoaded] = useState(false);
  const [late, setLate] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setLate(true), 8000);
    return () => clearTimeout(timer);
  }, []);
  if (!BUILD.ZEL_SUPPORT_FRAME) return null;
  return (
    <Dialog title={t('beer.title')}>
      <p className="muted">{t('beer.service', { service: BUILD.ZEL_SUPPORT_SERVICE || new URL(BUILD.ZEL_SUPPORT_FRAME).host })}</p>
      {!loaded && <p className="muted">{late ? t('beer.late') : t('beer.loading')}</p>}
      {/* An outside page: scripts and forms run, but it can never navigate or replace the page. */}
      <iframe
        className="support-frame"
        title={t('beer.title')}
        src={BUILD.ZEL_SUPPORT_FRAME}
        sandbox="allow-scripts allow-forms allow-popups allow-popups-to-escape-sandbox allow-same-origin"
        referrerPolicy="no-referrer"
        onLoad={() => setLoaded(true)}
      />
      {BUILD.ZEL_SUPPORT_PAGE && (
        <div className="buttons">
          <button type="button" onClick={() => openLink(BUILD.ZEL_SUPPORT_PAGE)}>
            {t('beer.open')}
          </button>
        </div>
      )}
    </Dialog>
  );
}

export function AppDialogs() {
  const dialog = usePage((s) => s.dialog);
  const Own = dialog ? dialogContent[dialog] : undefined;
  if (Own) return <Own />;
  switch (dialog) {
    case 'settings':
      return <SettingsDialog />;
    case 'downloads':
      return <DownloadsDialog />;
    case 'models':
      return <ModelsDialog />;
    case 'update':
      return <UpdateDialog />;
    case 'help':
      return <HelpDialog />;
    case 'acknowledgements':
      return <AcknowledgementsDialog />;
    case 'support':
      return <SupportDialog />;
    default:
      return null;
  }
}
