// The settings dialog: the version, port and land, the language, the alarm and lab switches, the
// log folder, and (in the application) the server's settings, saved on the server.
import { useEffect, useState } from 'react';
import { getSettings, postMenu, putSettings } from '../api/app';
import { messageOf } from '../api/http';
import type { AppInfo, Settings } from '../api/types';
import { page, usePage } from '../state/page';
import { LANGUAGE_NAMES, pickLanguage, t } from '../state/messages';
import { LANGUAGES, prefs, writeRaw } from '../state/storage';
import { openDialog } from '../state/control';
import { Dialog } from '../ui/Dialog';
import { AlarmSwitches } from '../game/Alarm';
import { LabList } from '../lab/LabUi';
import { MODEL_ORDER, savedText, settingsDirty, toggleModel } from './logic';

// The language: the system's or one of the page's; a choice reloads the page in it.
function LanguageChoice() {
  const lang = prefs.language();
  return (
    <>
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
    </>
  );
}

// The server's settings in the edit: port, data folder, fetching and its models, forecast days,
// display on demand, days kept, the update channel and telemetry.
function ServerSettings({ app, edit, set, all, label }: { app: AppInfo; edit: Settings; set: (change: Partial<Settings>) => void; all: string[]; label: (id: string) => string }) {
  return (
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
      {app.dataDirWritableByOthers && <p className="warning">{t('settings.dataDirShared', { dir: app.dataDir })}</p>}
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
  );
}

export function SettingsDialog() {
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
  return (
    <Dialog title={t('settings.title')} wide>
      <p>{t('settings.version', { version: app.version, platform: app.platform, port: app.port })}</p>
      {app.port !== app.wantedPort && <p className="warning">{t('settings.portTaken', { wanted: app.wantedPort, port: app.port })}</p>}
      <p>{app.land ? t('settings.land', { land: app.land }) : t('settings.noLand')}</p>
      <LanguageChoice />
      <AlarmSwitches />
      <LabList />
      <div className="row">
        <span className="label">{t('settings.logs')}</span>
        <code>{app.logDir}</code>
        <button type="button" className="tb" onClick={() => postMenu('log-folder')}>
          {t('settings.goTo')}
        </button>
      </div>
      {edit && <ServerSettings app={app} edit={edit} set={set} all={all} label={label} />}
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
