// The router tab (setup, search settings and the route button) and the routes tab (the kept routes).
import { useCallback, useEffect, useState } from 'react';
import { setSetup, usePage } from '../../state/page';
import { t } from '../../state/messages';
import { Toggle } from '../../ui/widgets';
import { formatPosition } from '../../state/units';
import { landCheck, loadLand } from '../../map/land-check';
import { landAt } from '../../map/land-index';
import { useSelector } from '../../state/store';
import { firstRefused, quietStart, refusedFields } from '../search/refused';
import { SAILS, STEP_PRESETS, type Position, type Resolution } from '../../state/setup';
import { readBool, writeBool } from '../../state/storage';
import { modelLabel } from '../../state/runs';
import { AimButton, DepartureField, NightRow, StepsRow, TakingField, ViaChips } from './Editors';
import { currentKey, routeButtonTitle, setupKey } from '../search/stale';
import { RoutesList } from '../kept/RoutesList';
import { parsePosition } from './positions';
import { setDest } from './waypoints';
import { readBox, lengthChoices } from './fields';
import { availableDays } from '../search/request';
import { answers, routeOrStop, statusLine } from '../search/controller';
import { formatDistance } from '../../state/units';
import { ExportMenu } from '../files/ExportMenu';
import { BoatSection } from '../../boat/BoatSection';
import { importFiles, removeImport, setImportDrawn } from '../files/files';
import { routerRows } from '../../state/registries';

// A position typed. `set` answers whether it took it: the destination refuses one on land, and its
// first answer may wait for the land's index, which the field asks for as it gets the focus
// (`loadsLand`).
function PositionField({ label, value, set, loadsLand }: { label: string; value: Position | null; set: (p: Position) => boolean | Promise<boolean>; loadsLand?: boolean }) {
  const unit = usePage((s) => s.view.units.position);
  const take = (text: string) => {
    const p = parsePosition(text);
    if (!p) return t('route.notPosition');
    const said = (taken: boolean) => (taken ? null : t('route.destLand'));
    const taken = set(p);
    return typeof taken === 'boolean' ? said(taken) : taken.then(said);
  };
  return <TakingField className="pos" label={label} shown={value ? formatPosition(value, unit) : ''} placeholder="46.4, -1.9" take={take} onFocus={loadsLand ? () => void loadLand() : undefined} />;
}

const takeFrom = (p: Position) => {
  setSetup({ from: p });
  return true;
};

// Whether the destination is on land, for the warning beside an open route (false until the index
// is in).
function useDestOnLand(dest: Position | null, open: boolean): boolean {
  const index = useSelector(landCheck, (s) => s.index);
  useEffect(() => {
    if (open && dest) void loadLand();
  }, [open, dest]);
  return open && dest !== null && index !== null && landAt(index, dest.lon, dest.lat);
}

function Row({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="row">
      <span className="label">{label}</span>
      <span className="controls">{children}</span>
    </div>
  );
}

// A foldable section whose fold is kept in local storage under `zel.race.{name}.folded`.
function useFold(name: string, folded: boolean): [boolean, (open: boolean) => void] {
  const key = `zel.race.${name}.folded`;
  const [open, setOpen] = useState(() => !readBool(key, folded));
  return [
    open,
    (o: boolean) => {
      setOpen(o);
      writeBool(key, !o);
    },
  ];
}

function Section({ name, summary, open, setOpen, children }: { name: string; summary: string; open: boolean; setOpen: (o: boolean) => void; children: React.ReactNode }) {
  return (
    <div className={`section${open ? ' open' : ''}`}>
      <button type="button" className="section-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span>{open ? '▾' : '▸'} {t(`route.section.${name}`)}</span>
        {!open && <span className="muted summary">{summary}</span>}
      </button>
      {open && <div className="section-body">{children}</div>}
    </div>
  );
}

const RESOLUTIONS: Resolution[] = ['s', 'm', 'l', 'xl'];

export function searchSummary(steps: string, model: string, windStep: number, box: number, resolution: Resolution): string {
  const parts = [STEP_PRESETS[steps]?.label ?? steps];
  if (model === 'gfs') parts.push(`GFS ${windStep} h`);
  parts.push(box >= 180 ? t('route.box.none') : `box ${box}`);
  parts.push(resolution.toUpperCase());
  return parts.join(' · ');
}

function RouterTab() {
  const setup = usePage((s) => s.setup);
  const model = usePage((s) => s.view.model);
  const runs = usePage((s) => s.runs);
  const live = usePage((s) => s.routing.live);
  const error = usePage((s) => s.routing.error);
  const unit = usePage((s) => s.view.units.position);
  const routes = usePage((s) => s.routing.routes);
  const openId = usePage((s) => s.routing.open);
  const [boxText, setBoxText] = useState<string | null>(null);
  const [routerOpen, setRouterOpen] = useFold('router', false);
  const [searchOpen, setSearchOpen] = useFold('search', true);
  const [problem, setProblem] = useState<string | null>(null);
  const onProblem = useCallback((p: string | null) => setProblem(p), []);
  const locks = usePage((s) => routerRows.locks(s));
  const available = availableDays(runs, model, setup.dep ?? Date.now());
  const choices = lengthChoices(available);
  const dayIndex = Math.max(0, choices.days.indexOf(setup.days === 'max' ? 'max' : Math.min(setup.days, choices.days.filter((d) => d !== 'max').length)));
  const ready = setup.from !== null && setup.dest !== null;
  const record = openId ? routes.find((r) => r.id === openId) : undefined;
  const answer = record ? answers.get(record.id) : undefined;
  const label = modelLabel(runs, model);
  const destOnLand = useDestOnLand(setup.dest, record !== undefined);
  const refused = firstRefused(useSelector(refusedFields, (s) => s.fields));
  const quiet = usePage(quietStart);
  const title = routeButtonTitle({
    computing: live !== null,
    ready,
    model: label,
    runs,
    open: record ? { run: answer?.run ?? (record.cycle ? { cycle: record.cycle } : null), stale: setupKey(record.setup) !== currentKey(setup, model) } : null,
    refused,
    quiet,
  });
  const held = ((problem !== null && searchOpen) || refused !== null || quiet !== null) && !live;
  const routerSummary = [setup.from ? formatPosition(setup.from, unit) : '—', '→', setup.dest ? formatPosition(setup.dest, unit) : '—', `${setup.days === 'max' ? t('route.runEnd') : `${setup.days} d`}`].join(' ');
  return (
    <div className="tab-body router">
      {routerRows.top?.()}
      <BoatSection />
      <Section name="router" summary={routerSummary} open={routerOpen} setOpen={setRouterOpen}>
        <Row label={t('route.from')}>
          <fieldset className="lock" disabled={locks.locked}>
            <PositionField label={t('route.from')} value={setup.from} set={takeFrom} />
            <AimButton kind="from" />
          </fieldset>
        </Row>
        <Row label={t('route.to')}>
          <PositionField label={t('route.to')} value={setup.dest} set={setDest} loadsLand />
          <AimButton kind="dest" />
        </Row>
        <ViaChips />
        <Row label={t('route.length')}>
          <input
            type="range"
            aria-label={t('route.length')}
            min={0}
            max={choices.days.length - 1}
            value={dayIndex}
            onChange={(e) => setSetup({ days: choices.days[Number(e.target.value)] })}
          />
          <span className="num">{setup.days === 'max' ? t('route.runEndDays', { days: (choices.end ?? 0).toFixed(1) }) : `${setup.days} d`}</span>
        </Row>
        <Row label={t('route.departure')}>
          <fieldset className="lock" disabled={locks.locked}>
            <DepartureField />
          </fieldset>
        </Row>
        <Row label={t('route.sail')}>
          <select aria-label={t('route.sail')} value={locks.locked ? 'auto' : setup.sail} disabled={locks.locked} title={locks.sailTitle ?? undefined} onChange={(e) => setSetup({ sail: e.target.value })}>
            <option value="auto">auto</option>
            {SAILS.map((s) => (
              <option key={s.key} value={s.key}>
                {s.label}
              </option>
            ))}
          </select>
          <select aria-label={t('route.tack')} value={locks.locked ? 'auto' : setup.tack} disabled={locks.locked} title={locks.tackTitle ?? undefined} onChange={(e) => setSetup({ tack: e.target.value as typeof setup.tack })}>
            <option value="auto">auto</option>
            <option value="port">port</option>
            <option value="starboard">starboard</option>
          </select>
        </Row>
        <Row label={t('route.stamina')}>
          <input type="range" min={0} max={100} aria-label={t('route.stamina')} value={setup.stamina} disabled={setup.staminaOff || locks.locked} onChange={(e) => setSetup({ stamina: Number(e.target.value) })} />
          <span className="num">{setup.stamina}</span>
          <Toggle on={!setup.staminaOff} onClick={() => setSetup({ staminaOff: false })}>
            {t('route.on')}
          </Toggle>
          <Toggle on={setup.staminaOff} onClick={() => setSetup({ staminaOff: true })}>
            {t('route.off')}
          </Toggle>
        </Row>
        <NightRow />
        {record && record.model !== 'gfs' && <div className="warning">{t('route.warn.model', { name: modelLabel(runs, record.model) })}</div>}
        {destOnLand && <div className="warning">{t('route.destLand')}</div>}
      </Section>
      <Section name="search" summary={searchSummary(setup.steps, model, setup.windStep, setup.box, setup.resolution)} open={searchOpen} setOpen={setSearchOpen}>
        <StepsRow onProblem={onProblem} />
        {model === 'gfs' && (
          <Row label={t('route.windStep')}>
            {([3, 1] as const).map((w) => (
              <Toggle key={w} on={setup.windStep === w} onClick={() => setSetup({ windStep: w })}>
                {w} h
              </Toggle>
            ))}
          </Row>
        )}
        <Row label={t('route.box')}>
          {[10, 20, 40].map((b) => (
            <Toggle key={b} on={setup.box === b} onClick={() => setSetup({ box: b })}>
              {b}°
            </Toggle>
          ))}
          <input
            className="box"
            aria-label={t('route.box')}
            inputMode="numeric"
            maxLength={3}
            value={boxText ?? ([10, 20, 40].includes(setup.box) ? '' : String(setup.box))}
            onChange={(e) => setBoxText(e.target.value.replace(/\D/g, ''))}
            onBlur={() => {
              if (boxText !== null) setSetup({ box: readBox(boxText) });
              setBoxText(null);
            }}
          />
        </Row>
        <Row label={t('route.resolution')}>
          {RESOLUTIONS.map((r) => (
            <Toggle key={r} on={setup.resolution === r} onClick={() => setSetup({ resolution: r })}>
              {r.toUpperCase()}
            </Toggle>
          ))}
        </Row>
      </Section>
      {routerRows.bottom?.()}
      <div className="route-bar">
        <button type="button" className={`tb route-button${live ? ' on' : ''}`} disabled={(!ready || held) && !live} title={title} onClick={routeOrStop}>
          {live ? t('route.stop') : t('route.route')}
        </button>
        {live && <span className="live-status">{statusLine(live)}</span>}
        {error && !live && <span className="error">{error}</span>}
      </div>
    </div>
  );
}

function ImportRows() {
  const imports = usePage((s) => s.routing.imports);
  const errors = usePage((s) => s.routing.importErrors);
  const dist = usePage((s) => s.view.units.distance);
  const [armed, setArmed] = useState<string | null>(null);
  return (
    <>
      <div className="route-files">
        <label className="tb import">
          {t('routes.import')}
          <input
            type="file"
            hidden
            multiple
            accept=".gpx,.kml,.kmz,.geojson,.json,.csv,.txt"
            aria-label={t('routes.import')}
            onChange={(e) => {
              const files = [...(e.target.files ?? [])];
              e.target.value = '';
              void importFiles(files);
            }}
          />
        </label>
      </div>
      {errors.map((m) => (
        <div key={m} className="error">
          {m}
        </div>
      ))}
      {imports.length > 0 && (
        <table className="routes-list imports-list">
          <tbody>
            {imports.map((r) => (
              <tr key={r.id}>
                <td>
                  <input type="checkbox" aria-label={t('routes.draw')} checked={r.drawn} onChange={(e) => setImportDrawn(r.id, e.target.checked)} />
                </td>
                <td>
                  <span className="swatch" style={{ background: r.color }} />
                </td>
                <td>{r.name}</td>
                <td>{t(r.kind === 'track' ? 'routes.trace' : 'routes.plannedRoute')}</td>
                <td className="num">{formatDistance(r.distance, dist, r.distance < 100 ? 1 : 0)}</td>
                <td>
                  <button
                    type="button"
                    className={`tb${armed === r.id ? ' on' : ''}`}
                    title={armed === r.id ? t('routes.deleteAgain') : t('routes.delete')}
                    onMouseLeave={() => setArmed(null)}
                    onClick={() => (armed === r.id ? removeImport(r.id) : setArmed(r.id))}
                  >
                    ×
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

function RoutesTab() {
  const open = usePage((s) => s.routing.open);
  return (
    <div className="tab-body routes">
      <RoutesList />
      {open && <ExportMenu />}
      <ImportRows />
    </div>
  );
}

export const routerTab = () => <RouterTab />;
export const routesTab = () => <RoutesTab />;
