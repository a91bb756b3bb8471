// The first-run cards, in order: the welcome (inside the application, until `welcomed`), the mode
// chooser (no mode stored), "Getting the weather" (while the land is pending or no run is loaded
// while a fetch runs), and then, once, the update dialog when an update was found at start.
import { useEffect, useRef, useState } from 'react';
import { putSettings } from '../api/app';
import { page, usePage } from '../state/page';
import { t } from '../state/messages';
import { setMode, openDialog } from '../state/control';
import { openMakerPage } from '../state/desktop';
import { BUILD } from '../state/config';
import { Bar } from '../ui/widgets';
import { Card } from '../ui/Dialog';
import { passShare, passText } from '../panels/downloads';
import { modelLabel } from '../state/runs';
import { continueWithout, firstRunCard, weatherMissing } from '../state/cards';

function Welcome() {
  const settings = usePage((s) => s.settings);
  const app = usePage((s) => s.app);
  const [error, setError] = useState<string | null>(null);
  return (
    <Card label={t('welcome.title')}>
      <h2>{t('welcome.title')}</h2>
      <p>{t('welcome.weather')}</p>
      <p>
        {t('welcome.private')}{' '}
        <button type="button" className="link" onClick={() => openMakerPage('privacy', BUILD.ZEL_PRIVACY_PAGE)}>
          {t('welcome.privacy')}
        </button>
      </p>
      {app && <p className="muted">{t('welcome.dir', { dir: settings?.dataDir || app.dataDir })}</p>}
      {app?.dataDirWritableByOthers && <p className="warning">{t('settings.dataDirShared', { dir: app.dataDir })}</p>}
      {error && <p className="error">{error}</p>}
      <div className="buttons">
        <button
          type="button"
          className="primary"
          onClick={async () => {
            try {
              const a = await putSettings({ ...(settings ?? ({} as never)), welcomed: true });
              page.update({ settings: a.settings, welcomed: true });
            } catch (e) {
              setError(t('settings.failed', { message: e instanceof Error ? e.message : String(e) }));
            }
          }}
        >
          {t('welcome.start')}
        </button>
      </div>
    </Card>
  );
}

function ModeChooser() {
  const [focus, setFocus] = useState<0 | 1>(0);
  const first = useRef<HTMLButtonElement>(null);
  const second = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    (focus === 0 ? first : second).current?.focus();
  }, [focus]);
  return (
    <Card label={t('modes.question')}>
      <h2>{t('modes.question')}</h2>
      <div
        className="mode-cards"
        onKeyDown={(e) => {
          if (['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(e.key)) {
            e.preventDefault();
            setFocus(focus === 0 ? 1 : 0);
          }
        }}
      >
        <button type="button" ref={first} className="mode-card" onClick={() => setMode('weather')}>
          <b>{t('modes.weather')}</b>
          <span>{t('modes.weather.text')}</span>
        </button>
        <button type="button" ref={second} className="mode-card" onClick={() => setMode('vr')}>
          <b>{t('modes.vr')}</b>
          <span>{t('modes.vr.text')}</span>
        </button>
      </div>
      <p className="muted">{t('modes.foot')}</p>
    </Card>
  );
}

function GettingWeather() {
  const status = usePage((s) => s.fetchStatus);
  const runs = usePage((s) => s.runs);
  const now = usePage((s) => Math.max(s.clock, s.fetchStatusAt));
  const model = runs?.model ?? 'gfs';
  const landPass = status.passes.find((p) => p.model === 'land');
  const landError = status.errors.find((e) => e.model === 'land');
  const runPass = status.passes.find((p) => p.model === model);
  const runError = status.errors.find((e) => e.model === model);
  const landDone = !status.landPending && !landPass;
  const runDone = (runs?.loaded.length ?? 0) > 0;
  const state = (done: boolean, pass: typeof landPass, error: typeof landError, waiting: string) =>
    done ? t('weather.card.done') : pass ? passText(pass, now) : error ? t('weather.card.retry', { error: error.error }) : waiting;
  return (
    <Card label={t('weather.card.title')}>
      <h2>{t('weather.card.title')}</h2>
      <p>{t('weather.card.intro')}</p>
      {(status.landPending || landPass) && (
        <div className="progress-row">
          <div>
            {landDone ? '✓ ' : ''}
            {t('weather.card.land')}
          </div>
          <Bar share={landDone ? 1 : landPass ? passShare(landPass) : 0} />
          <div className="muted">{state(landDone, landPass, landError, t('weather.card.waiting'))}</div>
        </div>
      )}
      <div className="progress-row">
        <div>
          {runDone ? '✓ ' : ''}
          {t('weather.card.run', { model: modelLabel(runs, model) })}
        </div>
        <Bar share={runDone ? 1 : runPass ? passShare(runPass) : 0} />
        <div className="muted">{state(runDone, runPass, runError, t('weather.card.looking'))}</div>
      </div>
      <p className="muted">{t('weather.card.rest')}</p>
      {(landError || runError) && (
        <p>
          {t('weather.card.failed')} {landError && t('weather.card.noLand')} {runError && t('weather.card.noRun')}
        </p>
      )}
      <div className="buttons">
        <button
          type="button"
          onClick={() => {
            continueWithout();
            page.update({ gettingWeatherDone: true });
          }}
        >
          {t('weather.card.continue')}
        </button>
      </div>
    </Card>
  );
}

export function FirstRun() {
  const s = usePage((x) => x);
  const card = firstRunCard(s);
  const missing = weatherMissing(s);
  useEffect(() => {
    // Once the cards are through: the update dialog, once, when an update was found at start.
    if (card === null && !s.updateShown && s.update?.available && s.update.atStart) {
      page.update({ updateShown: true });
      openDialog('update');
    }
  }, [card, s.updateShown, s.update]);
  useEffect(() => {
    // The weather card closes by itself once the land is in and a run is loaded.
    if (!s.gettingWeatherDone && s.runsAsked && s.fetchStatusAsked && !missing && (s.runs?.loaded.length ?? 0) > 0) page.update({ gettingWeatherDone: true });
  }, [s.gettingWeatherDone, s.runsAsked, s.fetchStatusAsked, missing, s.runs]);
  if (card === 'welcome') return <Welcome />;
  if (card === 'modes') return <ModeChooser />;
  if (card === 'weather') return <GettingWeather />;
  return null;
}
