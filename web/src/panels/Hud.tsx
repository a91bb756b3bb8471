// The main panel: tabs "weather", "map" (both modes), "router" and "routes" (game mode; their
// content comes with the router). Each tab has a help button and a close button.
import type { ReactNode } from 'react';
import { page, setView, usePage } from '../state/page';
import { t } from '../state/messages';
import { chooseField, openDialog, toggleHudTab } from '../state/control';
import { Bar, Toggle } from '../ui/widgets';
import { UNIT_CHOICES, UNIT_LABELS, type Units } from '../state/units';
import { zoneName } from '../state/time';
import { fieldAvailable, fieldShown } from '../state/fields';
import { gameBlend } from './blend';
import { runsTable } from './runs';
import { ms, shownRun } from '../state/runs';
import { passText, passShare } from './downloads';
import { cycleHour, formatClock } from '../state/time';
import type { HudTab } from '../state/storage';
import type { FieldName } from '../state/view';
import { hudTabContent } from '../state/registries';

const OVERLAY_FIELDS: FieldName[] = ['wind', 'temp', 'clouds', 'rain', 'pressure', 'diff'];

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="row">
      <span className="label">{label}</span>
      <span className="controls">{children}</span>
    </div>
  );
}

export function RunsTable() {
  const runs = usePage((s) => s.runs);
  const now = usePage((s) => s.clock);
  const zone = usePage((s) => s.view.units.time);
  const mode = usePage((s) => s.mode);
  const passes = usePage((s) => s.fetchStatus.passes);
  if (!runs) return <div className="muted">…</div>;
  const blend = mode === 'vr' && runs.model === 'gfs' ? gameBlend(runs.loaded.map((r) => ms(r.cycle)), runs.gameDelayHours, runs.gameBlendHours, now) : null;
  const rows = runsTable({ runs, now, zone, gameMode: mode === 'vr', game: blend ? { run: blend.run, start: blend.start } : null });
  const pass = passes.find((p) => p.model === runs.model);
  return (
    <div className="runs-table">
      <table>
        <tbody>
          {rows.map((r) => (
            <tr key={r.cycle} className={`${r.shown ? 'shown' : ''}${r.gameRun ? ' game-run' : ''}`} title={r.title || undefined}>
              <td>{r.label}</td>
              <td className="num">
                {r.received}/{r.expected}
              </td>
              <td>{r.state}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {pass && (
        <div className="pass">
          {passText(pass, now)} <Bar share={passShare(pass)} />
        </div>
      )}
    </div>
  );
}

function BlendBar() {
  const runs = usePage((s) => s.runs);
  const now = usePage((s) => s.clock);
  const zone = usePage((s) => s.view.units.time);
  if (!runs || runs.model !== 'gfs') return null;
  const b = gameBlend(runs.loaded.map((r) => ms(r.cycle)), runs.gameDelayHours, runs.gameBlendHours, now);
  if (!b) return null;
  const pct = Math.round(b.share * 100);
  let title = t('blend.title');
  const w = runs.gameWind;
  if (w?.lastWindUpdate) title += t('blend.title.update', { time: formatClock(ms(w.lastWindUpdate), zone), cycle: w.cycle ? cycleHour(ms(w.cycle)) : '?' });
  return (
    <div className="blend" title={title}>
      <div className="blend-bar">
        <span className="now">{t('blend.now')}</span>
        {b.from !== null && <span className="old">{cycleHour(b.from)}</span>}
        <span className="share">
          <Bar share={b.share} />
        </span>
        <span className="new">{cycleHour(b.run)}</span>
        <span className="pct">{pct} %</span>
      </div>
      <div className="muted">
        {b.from !== null
          ? t('blend.blending', { run: cycleHour(b.run), start: formatClock(b.start, zone), end: formatClock(b.end, zone) })
          : t('blend.alone', { run: cycleHour(b.run), next: cycleHour(b.next.cycle), start: formatClock(b.next.start, zone), end: formatClock(b.next.end, zone) })}
      </div>
    </div>
  );
}

function WeatherTab() {
  const view = usePage((s) => s.view);
  const runs = usePage((s) => s.runs);
  const mode = usePage((s) => s.mode);
  const run = shownRun(runs);
  const models = runs?.models ?? [];
  return (
    <div className="tab-body">
      <Row label={t('weather.model')}>
        <select value={view.model} onChange={(e) => setView({ model: e.target.value, cmp: view.cmp === e.target.value ? null : view.cmp })} aria-label={t('weather.model')}>
          {models.map((m) => (
            <option key={m.id} value={m.id}>
              {m.label}
            </option>
          ))}
        </select>
        <button type="button" className="tb" onClick={() => openDialog('models')}>
          {t('weather.models')}
        </button>
      </Row>
      <Row label={t('weather.compare')}>
        <select value={view.cmp ?? ''} onChange={(e) => setView({ cmp: e.target.value || null })} aria-label={t('weather.compare')}>
          <option value="">{t('weather.none')}</option>
          {models
            .filter((m) => m.newest !== null && m.id !== view.model)
            .map((m) => (
              <option key={m.id} value={m.id}>
                {m.label}
              </option>
            ))}
        </select>
      </Row>
      <Row label={t('weather.runs')}>
        <RunsTable />
      </Row>
      {mode === 'vr' && <BlendBar />}
      <Row label={t('weather.land')}>
        <Toggle on={view.clip} onClick={() => setView({ clip: !view.clip })}>
          {t('weather.seaOnly')}
        </Toggle>
      </Row>
      <Row label={t('weather.overlay')}>
        {OVERLAY_FIELDS.map((f) => (
          <Toggle key={f} on={fieldShown(view, f)} disabled={!fieldAvailable(run, f, view.cmp !== null)} onClick={() => chooseField(f)}>
            {t(`fields.${f}`)}
          </Toggle>
        ))}
        <Toggle on={!view.overlayOn} onClick={() => setView({ overlayOn: !view.overlayOn })}>
          {t('weather.off')}
        </Toggle>
      </Row>
      <Row label={t('weather.lines')}>
        <Toggle on={view.isobars} disabled={!run?.hasMsl} onClick={() => setView({ isobars: !view.isobars })}>
          {t('weather.isobars')}
        </Toggle>
      </Row>
      <Row label={t('weather.wind')}>
        <Toggle on={view.particles} onClick={() => setView({ particles: !view.particles })}>
          {t('weather.particles')}
        </Toggle>
        <Toggle on={view.glyphs === 'barbs'} onClick={() => setView({ glyphs: view.glyphs === 'barbs' ? 'off' : 'barbs' })}>
          {t('weather.barbs')}
        </Toggle>
        <Toggle on={view.glyphs === 'arrows'} onClick={() => setView({ glyphs: view.glyphs === 'arrows' ? 'off' : 'arrows' })}>
          {t('weather.arrows')}
        </Toggle>
      </Row>
      <Row label={t('weather.velocity')}>
        <input type="range" min={0.2} max={3} step={0.1} value={view.pv} onChange={(e) => setView({ pv: Number(e.target.value) })} aria-label={t('weather.velocity')} />
        <span className="num">{view.pv.toFixed(1)}</span>
      </Row>
      <Row label={t('weather.density')}>
        {([0.5, 1, 2] as const).map((d) => (
          <Toggle key={d} on={view.pd === d} onClick={() => setView({ pd: d })}>
            {t(`weather.density.${d === 0.5 ? 'low' : d === 1 ? 'normal' : 'high'}`)}
          </Toggle>
        ))}
      </Row>
    </div>
  );
}

function MapTab() {
  const view = usePage((s) => s.view);
  const mapMode = usePage((s) => s.mapMode);
  const now = usePage((s) => s.clock);
  const coastArchives = usePage((s) => s.coastArchives);
  const unit = <K extends keyof Units>(kind: K) => (
    <select value={view.units[kind]} aria-label={t(`units.${kind}`)} onChange={(e) => setView({ units: { ...view.units, [kind]: e.target.value } })}>
      {UNIT_CHOICES[kind].map((u) => (
        <option key={u} value={u}>
          {kind === 'time' && u === 'local' ? zoneName('local', now) : (UNIT_LABELS[kind] as Record<string, string>)[u]}
        </option>
      ))}
    </select>
  );
  return (
    <div className="tab-body">
      <Row label={t('map.mapMode')}>
        {(['app', 'light', 'dark'] as const).map((m) => (
          <Toggle key={m} on={mapMode === m} onClick={() => page.update({ mapMode: m })}>
            {t(`map.mapMode.${m}`)}
          </Toggle>
        ))}
      </Row>
      <Row label={t('map.projection')}>
        {(['globe', 'mercator'] as const).map((p) => (
          <Toggle key={p} on={view.proj === p} onClick={() => setView({ proj: p })}>
            {t(`map.projection.${p}`)}
          </Toggle>
        ))}
      </Row>
      <Row label={t('map.layers')}>
        {(['graticule', 'cities', 'countries'] as const).map((k) => (
          <Toggle key={k} on={view[k]} onClick={() => setView({ [k]: !view[k] })}>
            {t(`map.${k}`)}
          </Toggle>
        ))}
      </Row>
      <Row label={t('map.coastline')}>
        <Toggle on={view.coast === 'osm'} disabled={!coastArchives.osm} onClick={() => setView({ coast: 'osm' })}>
          {t('map.coast.osm')}
        </Toggle>
        <Toggle on={view.coast === 'gshhg'} disabled={!coastArchives.gshhg} onClick={() => setView({ coast: 'gshhg' })}>
          {t('map.coast.gshhg')}
        </Toggle>
      </Row>
      <Row label={t('map.fps')}>
        {(['30', '60', 'max'] as const).map((f) => (
          <Toggle key={f} on={view.fps === f} onClick={() => setView({ fps: f })}>
            {f === 'max' ? t('map.fps.max') : f}
          </Toggle>
        ))}
      </Row>
      <Row label={t('units.speed')}>{unit('speed')}</Row>
      <Row label={t('units.distance')}>{unit('distance')}</Row>
      <Row label={t('units.position')}>{unit('position')}</Row>
      <Row label={t('units.time')}>{unit('time')}</Row>
      <Row label={t('units.temp')}>{unit('temp')}</Row>
      <Row label={t('units.pressure')}>{unit('pressure')}</Row>
    </div>
  );
}

const TABS: HudTab[] = ['weather', 'map', 'router', 'routes'];

export function Hud() {
  const hud = usePage((s) => s.hud);
  const mode = usePage((s) => s.mode);
  const tabs = mode === 'vr' ? TABS : TABS.slice(0, 2);
  const tab = tabs.includes(hud.tab) ? hud.tab : 'weather';
  return (
    <div className={`main-panel${hud.open ? ' open' : ''}`}>
      <div className="tabs" role="tablist">
        {tabs.map((k, i) => (
          <button
            type="button"
            role="tab"
            key={k}
            aria-selected={hud.open && tab === k}
            className={`tab${hud.open && tab === k ? ' on' : ''}`}
            title={`${t(`hud.tab.${k}`)} (${i + 1})`}
            onClick={() => toggleHudTab(k)}
          >
            {t(`hud.tab.${k}`)}
          </button>
        ))}
      </div>
      {hud.open && (
        <div className="panel" role="tabpanel">
          <div className="panel-head">
            <span className="panel-title">{t(`hud.tab.${tab}`)}</span>
            <button type="button" className="tb" title={t('hud.help')} onClick={() => openDialog('help', tab)}>
              ?
            </button>
            <button type="button" className="tb" title={t('hud.close')} onClick={() => page.update({ hud: { ...hud, open: false } })}>
              ×
            </button>
          </div>
          {tab === 'weather' ? <WeatherTab /> : tab === 'map' ? <MapTab /> : (hudTabContent[tab]?.() ?? <div className="tab-body muted">{t('hud.later')}</div>)}
        </div>
      )}
    </div>
  );
}
