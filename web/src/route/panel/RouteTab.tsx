// The side panel's "route" tab: the drawn-routes picker and the open route's star, its summary and
// export, the map's switches, and the steps, orders or programme table.
import { useEffect, useState } from 'react';
import { page, usePage } from '../../state/page';
import { t } from '../../state/messages';
import { Toggle } from '../../ui/widgets';
import { formatShown } from '../../state/time';
import { convertSpeed, formatBearing, formatDistance, formatNumber, formatPosition } from '../../state/units';
import { readRaw, writeRaw } from '../../state/storage';
import { sailByNumber } from '../../state/setup';
import { openRoute } from '../search/controller';
import { starKept } from '../kept/kept';
import { ExportMenu } from '../files/ExportMenu';
import { ofRace } from '../kept/list';
import { byHandWarning, elapsedForm, nightLine, noteText, orderRows, programCost, programmeFrom, programmeText, pickerEntry, programRows, runText, settingsLine, spanForm, standInLine, type ProgramAnswer } from './open-route';
import { postProgram } from '../../api/routing';
import { isAborted } from '../../api/http';
import { modelLabel } from '../../state/runs';
import { RerouteFailed, withHeld } from '../search/held';
import { formatClock } from '../../state/time';
import { pointTimes } from '../search/display';
import type { RouteAnswer } from '../search/answer';
import type { RouteRecord } from '../../state/routing';
import { useOpen } from './use-open';

const signed = (x: number) => `${x > 0 ? '+' : ''}${Math.round(x)}°`;

type Mode = 'steps' | 'orders' | 'programme';
function readMode(): Mode {
  const m = readRaw('zel.details.mode');
  return m === 'orders' || m === 'changes' ? 'orders' : m === 'programme' ? 'programme' : 'steps';
}

const setRouter = (change: Partial<ReturnType<typeof page.getState>['router']>) => page.update((s) => ({ router: { ...s.router, ...change } }));

// The map's switches for the open route: which isochrones, alternatives, best ways, projections.
function QueryBar() {
  const r = usePage((s) => s.router);
  return (
    <div className="route-queries">
      {(
        [
          ['route', 'along the route'],
          ['all', 'all'],
          ['off', 'off'],
        ] as const
      ).map(([k, label]) => (
        <Toggle key={k} on={r.iso === k} onClick={() => setRouter({ iso: k })}>
          {label}
        </Toggle>
      ))}
      <span className="muted">·</span>
      <Toggle on={r.alt} onClick={() => setRouter({ alt: !r.alt })}>
        alternatives
      </Toggle>
      <Toggle on={r.best} onClick={() => setRouter({ best: !r.best })}>
        best
      </Toggle>
      <Toggle on={r.projections} onClick={() => setRouter({ projections: !r.projections })}>
        projections
      </Toggle>
    </div>
  );
}

const PACKS = ['2', '9', '15'] as const;
const HOURS = ['6', '12', '24', '48'] as const;
const readChoice = <T extends string>(key: string, allowed: readonly T[], fallback: T): T => {
  const v = readRaw(key);
  return (allowed as readonly string[]).includes(v ?? '') ? (v as T) : fallback;
};

// The programme's explanation and cost, and its table: each order at its minute (a click shows it),
// with the time since the route's start.
function ProgrammeTable({ a, fromGiven, start }: { a: ProgramAnswer; fromGiven: boolean; start: number }) {
  const zone = usePage((s) => s.view.units.time);
  const dist = usePage((s) => s.view.units.distance);
  const d = (nm: number) => formatDistance(nm, dist, Math.abs(nm) < 10 ? 1 : 0);
  return (
    <>
      <div className="programme-info" title="The programme">
        {programmeText(a, (iso) => formatShown(Date.parse(iso), zone))}. {programCost(a, (iso) => formatShown(Date.parse(iso), zone), d)}
      </div>
      <table className="programme">
        <thead>
          <tr>
            <th>{t('details.time')}</th>
            <th>{t('details.since')}</th>
            <th>order</th>
            <th>side</th>
            {!a.autosail && <th>{t('route.sail')}</th>}
            <th />
          </tr>
        </thead>
        <tbody>
          {programRows(a, fromGiven).map((r, i) => (
            <tr key={i} onClick={() => page.update((s) => ({ view: { ...s.view, time: r.t } }))}>
              <td>{formatShown(r.t, zone)}</td>
              <td>{elapsedForm(r.t - start)}</td>
              <td>{r.order}</td>
              <td>{r.side}</td>
              {!a.autosail && <td>{r.sail === null ? '' : sailByNumber(r.sail).short}</td>}
              <td className="muted">{r.note}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </>
  );
}

// The programme: the route as the game's programmed points from the shown time (still for 400 ms).
function Programme({ id, answer }: { id: string; answer: RouteAnswer }) {
  const shown = usePage((s) => (s.view.time === 'now' ? s.clock : s.view.time));
  const [pack, setPack] = useState(() => readChoice('zel.program.pack', PACKS, '15'));
  const [hours, setHours] = useState(() => readChoice('zel.program.hours', HOURS, '24'));
  const times = pointTimes(answer);
  const from = programmeFrom(shown, times[0], times[times.length - 1]);
  const [still, setStill] = useState(from);
  const [got, setGot] = useState<{ key: string; answer: ProgramAnswer | null; error: string | null } | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => setStill(from), 400);
    return () => clearTimeout(timer);
  }, [from.at, from.send]); // eslint-disable-line react-hooks/exhaustive-deps
  const key = `${id}/${pack}/${hours}/${still.send ? still.at : ''}`;
  useEffect(() => {
    const ctl = new AbortController();
    const body = { points: Number(pack), hours: Number(hours), ...(still.send ? { from: new Date(still.at).toISOString() } : {}) };
    withHeld(id, (held) => postProgram<ProgramAnswer>(held, body, ctl.signal))
      .then((a) => setGot({ key, answer: a, error: null }))
      .catch((e) => {
        if (!isAborted(e)) setGot({ key, answer: null, error: e instanceof RerouteFailed ? 'the router no longer holds this route and could not route it again' : (e as Error).message });
      });
    return () => ctl.abort();
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  const a = got?.key === key ? got.answer : null;
  return (
    <div className="programme">
      <div className="modes">
        {PACKS.map((k) => (
          <Toggle
            key={k}
            on={pack === k}
            onClick={() => {
              setPack(k);
              writeRaw('zel.program.pack', k);
            }}
          >
            {k} points
          </Toggle>
        ))}
        <span className="muted">·</span>
        {HOURS.map((k) => (
          <Toggle
            key={k}
            on={hours === k}
            onClick={() => {
              setHours(k);
              writeRaw('zel.program.hours', k);
            }}
          >
            {k} h
          </Toggle>
        ))}
      </div>
      {got?.key !== key ? (
        <div className="muted">sailing the programme at the game&apos;s minute…</div>
      ) : got.error ? (
        <div className="error">{got.error}</div>
      ) : (
        a && <ProgrammeTable a={a} fromGiven={still.send} start={times[0]} />
      )}
    </div>
  );
}

// The drawn routes of the picked race to open, the open route's star and the summary's fold.
function Picker({ folded, fold }: { folded: boolean; fold: () => void }) {
  const routes = usePage((s) => s.routing.routes);
  const drawn = usePage((s) => s.routing.drawn);
  const open = usePage((s) => s.routing.open);
  const race = usePage((s) => s.setup.race);
  const zone = usePage((s) => s.view.units.time);
  const [error, setError] = useState<string | null>(null);
  const choices = drawn.flatMap((id) => {
    const r = routes.find((x) => x.id === id);
    return r && (id === open || ofRace(r, race)) ? [r] : [];
  });
  const rec = routes.find((r) => r.id === open);
  return (
    <div className="route-picker">
      <select aria-label="drawn routes" value={open ?? ''} onChange={(e) => e.target.value && openRoute(e.target.value)}>
        {!open && <option value="">{t('details.pick')}</option>}
        {choices.map((r) => (
          <option key={r.id} value={r.id}>
            {pickerEntry(r, (ms) => formatShown(ms, zone))}
          </option>
        ))}
      </select>
      {rec && (
        <button type="button" className={`star${rec.marked ? ' on' : ''}`} aria-label={t('routes.star')} aria-pressed={rec.marked} onClick={() => void starKept(rec.id, !rec.marked).then(setError)}>
          {rec.marked ? '★' : '☆'}
        </button>
      )}
      {rec && (
        <button type="button" className="fold" aria-label={t('details.summary')} aria-expanded={!folded} onClick={fold}>
          {folded ? '▸' : '▾'}
        </button>
      )}
      {error && <span className="error">{error}</span>}
    </div>
  );
}

function RouteTab() {
  const [folded, setFolded] = useState(() => readRaw('zel.details.summary') === 'off');
  const fold = () => {
    writeRaw('zel.details.summary', folded ? 'on' : 'off');
    setFolded(!folded);
  };
  return (
    <>
      <Picker folded={folded} fold={fold} />
      <OpenRoute folded={folded} />
    </>
  );
}

// The open route's summary: the export menu, its span and arrival, the boat, options, counts, run
// and search time, the night, the by-hand warning and the settings line.
function Summary({ answer, rec }: { answer: RouteAnswer; rec: RouteRecord | undefined }) {
  const zone = usePage((s) => s.view.units.time);
  const runs = usePage((s) => s.runs);
  const dist = usePage((s) => s.view.units.distance);
  const positionUnit = usePage((s) => s.view.units.position);
  const followed = usePage((s) => (s.router.follow ? s.game.link.boat : null));
  const times = pointTimes(answer);
  const millis = (answer.stats as { millis?: number } | undefined)?.millis;
  const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
  const night = nightLine(answer.night as never, answer.toGo, { clock: (ms) => formatClock(ms, zone), dist: (nm) => formatDistance(nm, dist) });
  const arrived = answer.status === 'arrived';
  const s = answer.summary;
  const byHand = byHandWarning(answer.options, followed, s.sailChanges);
  const standIn = standInLine(answer, { position: (p) => formatPosition(p, positionUnit), dist: (nm) => formatDistance(nm, dist, Math.abs(nm) < 10 ? 1 : 0) });
  return (
    <>
      <ExportMenu />
      <div className="summary">
        {formatShown(times[0], zone)} → {formatShown(times[times.length - 1], zone)} · {arrived ? t('details.arrives', { span: spanForm(answer.hours) }) : t('details.short', { dist: formatDistance(answer.toGo ?? 0, dist), span: spanForm(answer.hours) })}
      </div>
      {standIn && <div className="warning stand-in">{standIn}</div>}
      <div className="muted">
        {[
          answer.boat,
          answer.options || t('details.noOptions'),
          formatDistance(s.distance, dist),
          counted(s.tacks, 'tack', 'tacks'),
          counted(s.gybes, 'gybe', 'gybes'),
          counted(s.sailChanges, 'sail change', 'sail changes'),
          ...(s.orders ? [counted(s.orders, 'order', 'orders')] : []),
          runText(modelLabel(runs, String(answer.run?.model ?? 'gfs')), answer.run as never, (ms) => formatClock(ms, zone)),
          ...(typeof millis === 'number' ? [`routed in ${(millis / 1000).toFixed(1)} s`] : []),
        ].join(' · ')}
      </div>
      {night && (
        <div className="muted" title={night.title}>
          {night.text}
        </div>
      )}
      {byHand && <div className="warning">{byHand}</div>}
      {rec && <div className="muted settings-line">{settingsLine(rec.setup, answer.run?.wind)}</div>}
    </>
  );
}

// The steps table (every point) or the orders table (the points where an order changes): a click
// on a row shows its time; its marks, maneuvers and penalties in a note over it, night hours by a moon.
function StepsTable({ answer, mode }: { answer: RouteAnswer; mode: 'steps' | 'orders' }) {
  const zone = usePage((s) => s.view.units.time);
  const speedUnit = usePage((s) => s.view.units.speed);
  const times = pointTimes(answer);
  const viaPoints = new Set(answer.via.filter((v) => v.point !== null).map((v) => v.point as number));
  const rows = mode === 'orders' ? orderRows(answer.points, viaPoints) : answer.points.map((_, i) => i);
  // the foils column only for a route on which they ever lift the boat
  const foils = answer.points.some((p) => (p.foils ?? 0) >= 0.01);
  const nights = ((answer.night as { windows?: { from: string; to: string }[] } | undefined)?.windows ?? []).map((w) => [Date.parse(w.from), Date.parse(w.to)]);
  const arrived = answer.status === 'arrived';
  return (
    <div className="table-frame">
      <table className={`steps ${mode}`}>
        <thead>
          <tr>
            <th>{t('details.time')}</th>
            <th>{t('details.since')}</th>
            <th>HDG</th>
            <th>TWA</th>
            <th>{t('route.sail')}</th>
            <th>{speedUnit}</th>
            {foils && <th>{t('option.foil')}</th>}
            <th title={`TWS (${speedUnit})`}>TWS</th>
            <th>TWD</th>
            <th>sta</th>
          </tr>
        </thead>
        <tbody>
          {rows.flatMap((i) => {
            const p = answer.points[i];
            const via = answer.via.findIndex((v) => v.point === i);
            const mark = via >= 0 ? (answer.via[via].gate !== undefined ? answer.via[via].name || `gate ${answer.via[via].gate}` : `via ${via + 1}`) : null;
            const note = noteText(p, mark, i === answer.points.length - 1, arrived);
            const out = [];
            if (note)
              out.push(
                <tr key={`n${i}`} className="note">
                  <td colSpan={foils ? 10 : 9}>{note}</td>
                </tr>,
              );
            out.push(
              <tr key={i} onClick={() => page.update((s) => ({ view: { ...s.view, time: times[i] } }))}>
                <td>
                  {formatShown(times[i], zone)}
                  {nights.some(([a, b]) => times[i] >= a && times[i] < b) ? ' ☾' : ''}
                </td>
                <td>{elapsedForm(times[i] - times[0])}</td>
                <td className={mode === 'orders' && p.steer === 'heading' ? 'locked' : ''}>{formatBearing(p.heading)}</td>
                <td className={mode === 'orders' && p.steer === 'twa' ? 'locked' : ''}>{signed(p.twa)}</td>
                <td>{sailByNumber(p.sail).short}</td>
                {/* the column's head is the unit */}
                <td className="num">{formatNumber(convertSpeed(p.speed, speedUnit), 1)}</td>
                {foils && <td className="num">{(p.foils ?? 0) >= 0.01 ? `${Math.round(p.foils * 100)} %` : ''}</td>}
                {/* in the speed column's unit, named by its head and this column's title */}
                <td className="num">{formatNumber(convertSpeed(p.tws, speedUnit), 1)}</td>
                <td>{formatBearing(p.twd)}</td>
                <td className="num">{Math.round(p.stamina)}</td>
              </tr>,
            );
            return out;
          })}
        </tbody>
      </table>
    </div>
  );
}

function OpenRoute({ folded }: { folded: boolean }) {
  const { id, answer } = useOpen();
  const rec = usePage((s) => s.routing.routes.find((r) => r.id === s.routing.open));
  const [mode, setMode] = useState<Mode>(readMode);
  if (!answer) return <div className="muted">{t('details.none')}</div>;
  const choose = (m: Mode) => {
    setMode(m);
    writeRaw('zel.details.mode', m);
  };
  return (
    <div className="route-details">
      {!folded && <Summary answer={answer} rec={rec} />}
      <QueryBar />
      <div className="modes">
        {(['steps', 'orders', 'programme'] as const).map((m) => (
          <Toggle key={m} on={mode === m} onClick={() => choose(m)}>
            {t(`details.mode.${m}`)}
          </Toggle>
        ))}
      </div>
      {mode === 'programme' && id && <Programme id={id} answer={answer} />}
      {mode !== 'programme' && <StepsTable answer={answer} mode={mode} />}
    </div>
  );
}

export const routeTab = () => <RouteTab />;
