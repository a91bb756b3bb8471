// The side panel's "route" tab (summary, export, the steps or orders table) and "day" tab (the
// next 24 hours on the route as a chart).
import { useEffect, useState } from 'react';
import { page, usePage } from '../../state/page';
import { t } from '../../state/messages';
import { Toggle } from '../../ui/widgets';
import { formatShown } from '../../state/time';
import { convertSpeed, formatBearing, formatDistance, formatNumber, formatSpeed } from '../../state/units';
import { readRaw, writeRaw } from '../../state/storage';
import { sailByNumber } from '../../state/setup';
import { answers, openRoute } from '../search/controller';
import { starKept } from '../kept/kept';
import { ExportMenu } from '../files/ExportMenu';
import { ofRace } from '../kept/list';
import { byHandWarning, elapsedForm, markLanes, nightLine, noteText, orderRows, penaltySpans, programCost, programmeFrom, programmeText, dayHover, pickerEntry, programRows, runText, sampleTimes, settingsLine, spanForm, speedSteps, windScale, type PenaltyRatio, type ProgramAnswer } from './details';
import { postProgram } from '../../api/routing';
import { isAborted } from '../../api/http';
import { modelLabel } from '../../state/runs';
import { RerouteFailed, withHeld } from '../search/held';
import { formatClock } from '../../state/time';
import { pointTimes, stateAt } from '../search/display';
import type { RouteAnswer } from '../search/answer';

const signed = (x: number) => `${x > 0 ? '+' : ''}${Math.round(x)}°`;

function useOpen(): { id: string | null; answer: RouteAnswer | undefined; name: string } {
  const open = usePage((s) => s.routing.open);
  const rec = usePage((s) => s.routing.routes.find((r) => r.id === s.routing.open));
  usePage((s) => s.routing.drawn);
  return { id: open, answer: open ? answers.get(open) : undefined, name: rec?.name ?? '' };
}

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

// The programme: the route as the game's programmed points from the shown time (still for 400 ms).
function Programme({ id, answer }: { id: string; answer: RouteAnswer }) {
  const zone = usePage((s) => s.view.units.time);
  const dist = usePage((s) => s.view.units.distance);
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
  const d = (nm: number) => formatDistance(nm, dist, Math.abs(nm) < 10 ? 1 : 0);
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
        a && (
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
                {programRows(a, still.send).map((r, i) => (
                  <tr key={i} onClick={() => page.update((s) => ({ view: { ...s.view, time: r.t } }))}>
                    <td>{formatShown(r.t, zone)}</td>
                    <td>{elapsedForm(r.t - times[0])}</td>
                    <td>{r.order}</td>
                    <td>{r.side}</td>
                    {!a.autosail && <td>{r.sail === null ? '' : sailByNumber(r.sail).short}</td>}
                    <td className="muted">{r.note}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )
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

function OpenRoute({ folded }: { folded: boolean }) {
  const { id, answer } = useOpen();
  const rec = usePage((s) => s.routing.routes.find((r) => r.id === s.routing.open));
  const zone = usePage((s) => s.view.units.time);
  const runs = usePage((s) => s.runs);
  const speedUnit = usePage((s) => s.view.units.speed);
  const dist = usePage((s) => s.view.units.distance);
  const followed = usePage((s) => (s.router.follow ? s.game.link.boat : null));
  const [mode, setMode] = useState<Mode>(readMode);
  if (!answer) return <div className="muted">{t('details.none')}</div>;
  const times = pointTimes(answer);
  const viaPoints = new Set(answer.via.filter((v) => v.point !== null).map((v) => v.point as number));
  const rows = mode === 'orders' ? orderRows(answer.points, viaPoints) : mode === 'steps' ? answer.points.map((_, i) => i) : [];
  // the foils column only for a route on which they ever lift the boat
  const foils = answer.points.some((p) => (p.foils ?? 0) >= 0.01);
  const millis = (answer.stats as { millis?: number } | undefined)?.millis;
  const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
  const nights = ((answer.night as { windows?: { from: string; to: string }[] } | undefined)?.windows ?? []).map((w) => [Date.parse(w.from), Date.parse(w.to)]);
  const night = nightLine(answer.night as never, answer.toGo, { clock: (ms) => formatClock(ms, zone), dist: (nm) => formatDistance(nm, dist) });
  const arrived = answer.status === 'arrived';
  const s = answer.summary;
  const byHand = byHandWarning(answer.options, followed, s.sailChanges);
  const choose = (m: Mode) => {
    setMode(m);
    writeRaw('zel.details.mode', m);
  };
  return (
    <div className="route-details">
      {!folded && (
      <>
      <ExportMenu />
      <div className="summary">
        {formatShown(times[0], zone)} → {formatShown(times[times.length - 1], zone)} · {arrived ? t('details.arrives', { span: spanForm(answer.hours) }) : t('details.short', { dist: formatDistance(answer.toGo ?? 0, dist), span: spanForm(answer.hours) })}
      </div>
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
      )}
      <QueryBar />
      <div className="modes">
        {(['steps', 'orders', 'programme'] as const).map((m) => (
          <Toggle key={m} on={mode === m} onClick={() => choose(m)}>
            {t(`details.mode.${m}`)}
          </Toggle>
        ))}
      </div>
      {mode === 'programme' && id && <Programme id={id} answer={answer} />}
      {mode !== 'programme' && (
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
            <th>TWS</th>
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
                <td className="num">{formatSpeed(p.tws, speedUnit)}</td>
                <td>{formatBearing(p.twd)}</td>
                <td className="num">{Math.round(p.stamina)}</td>
              </tr>,
            );
            return out;
          })}
        </tbody>
      </table>
      </div>
      )}
    </div>
  );
}

// The chart's geometry: margins 34 and 8 px, rows under 16 px titles, 12 px apart.
const ROWS = [
  ['wind', 64],
  ['speed', 72],
  ['twa', 60],
  ['stamina', 60],
  ['sails', 18],
  ['maneuvers', 34],
] as const;

function DayTab() {
  const { answer } = useOpen();
  const shown = usePage((s) => s.view.time);
  const zone = usePage((s) => s.view.units.time);
  const boats = usePage((s) => s.boats);
  const speedUnit = usePage((s) => s.view.units.speed);
  const clock = usePage((s) => s.clock);
  const [hover, setHover] = useState<number | null>(null); // the x under the pointer, in the chart's units
  if (!answer) return <div className="muted">{t('details.dayNone')}</div>;
  const times = pointTimes(answer);
  const start = times[0];
  const end = times[times.length - 1];
  const asked = shown === 'now' ? clock : shown;
  // 'now' is the clock's minute: a route that just left starts a few seconds after it.
  const from = asked < start && start - asked < 60_000 ? start : asked;
  if (from > end) return <div className="muted">{t('details.dayAfter', { end: formatShown(end, zone) })}</div>;
  if (from < start) return <div className="muted">{t('details.dayBefore', { start: formatShown(start, zone) })}</div>;
  const to = from + 24 * 3600_000;
  const width = 400;
  const x = (tm: number) => 34 + ((tm - from) / (to - from)) * (width - 42);
  const boat = boats?.boats.find((b) => b.id === answer.boat);
  const steps = speedSteps(answer.points, times, answer.options, boat?.penaltyRatio as PenaltyRatio | undefined, from, Math.min(to, end));
  const maxSpeed = Math.max(10, Math.ceil(Math.max(...steps.map((s) => s.speed), 0) / 10) * 10);
  const charged = answer.points.reduce((n, p, i) => n + (times[i] >= from && times[i] < to ? p.charged : 0), 0);
  const last = stateAt(answer.points, times, Math.min(to, end));
  let y = 0;
  const tops: Record<string, number> = {};
  for (const [name, h] of ROWS) {
    tops[name] = y + 16;
    y += 16 + h + 12;
  }
  const speedTop = tops.speed;
  const sy = (v: number) => speedTop + 72 - (v / maxSpeed) * 72;
  const spans = penaltySpans(answer.points, times);
  const until = Math.min(to, end);
  const at = sampleTimes(times, from, until).map((tm) => ({ tm, s: stateAt(answer.points, times, tm) })).filter((x) => x.s !== null) as { tm: number; s: NonNullable<ReturnType<typeof stateAt>> }[];
  const windMax = windScale(Math.max(0, ...at.map((x) => convertSpeed(x.s.tws, speedUnit))));
  const wy = (v: number) => tops.wind + 64 - (convertSpeed(v, speedUnit) / windMax) * 64;
  const ty = (v: number) => tops.twa + 30 - (v / 180) * 30;
  const sty = (v: number) => tops.stamina + 60 - (v / 100) * 60;
  const polyline = (pts: [number, number][]) => pts.map(([a, b], i) => `${i ? 'L' : 'M'}${a.toFixed(1)},${b.toFixed(1)}`).join('');
  const arrows: number[] = [];
  for (let tm = Math.ceil(from / (3 * 3600_000)) * 3 * 3600_000; tm <= until; tm += 3 * 3600_000) arrows.push(tm);
  const twaSteps: [number, number][] = [];
  for (let i = 0; i + 1 < times.length; i++) {
    const a = Math.max(times[i], from);
    const b = Math.min(times[i + 1], until);
    if (b <= a) continue;
    twaSteps.push([x(a), ty(answer.points[i].twa)], [x(b), ty(answer.points[i].twa)]);
  }
  const marks = answer.points.map((p, i) => ({ p, i })).filter(({ p, i }) => p.maneuvers?.length && times[i] >= from && times[i] <= until);
  const lanes = markLanes(marks.map(({ i }) => x(times[i])));
  const letter: Record<string, string> = { tack: 'T', gybe: 'G', sailChange: 'S' };
  const count = (k: string) => marks.filter(({ p }) => p.maneuvers.includes(k)).length;
  const ticks: number[] = [];
  const tickStep = (width < 400 ? 6 : 3) * 3600_000;
  for (let tm = Math.ceil(from / tickStep) * tickStep; tm <= to; tm += tickStep) ticks.push(tm);
  // The cross-hair: the time under the pointer, the mark within 8 px of it.
  const xToTime = (px: number) => from + ((px - 34) / (width - 42)) * (to - from);
  const chartX = (e: React.MouseEvent<SVGSVGElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return r.width > 0 ? ((e.clientX - r.left) / r.width) * width : 0;
  };
  const hoverAt = hover === null ? null : Math.min(until, Math.max(from, xToTime(hover)));
  const hovered = hoverAt === null ? null : stateAt(answer.points, times, hoverAt);
  const near = hover === null ? undefined : marks.find(({ i }) => Math.abs(x(times[i]) - hover) <= 8);
  const hoverLines = hovered
    ? dayHover(hovered, near ? { at: near.p, next: answer.points[near.i + 1] ?? null } : null, spans.some(([a, b]) => hovered.t >= a && hovered.t < b), {
        time: (ms) => formatShown(ms, zone),
        speed: (kt) => formatSpeed(kt, speedUnit),
      })
    : null;
  const hx = hovered ? x(hovered.t) : 0;
  return (
    <div className="day-chart">
      <div className="summary">
        {formatShown(from, zone)} → {formatShown(to, zone)} · {`${count('tack')} T · ${count('gybe')} G · ${count('sailChange')} S`} · {t('details.penaltyMinutes', { m: Math.round(charged / 60) })} · {last ? (to > end ? t('details.staminaEnd', { pct: Math.round(last.stamina) }) : t('details.stamina24', { pct: Math.round(last.stamina) })) : ''}
      </div>
      <svg
        width="100%"
        viewBox={`0 0 ${width} ${y}`}
        role="img"
        aria-label={t('details.day')}
        onMouseMove={(e) => {
          const cx = chartX(e);
          setHover(cx >= 34 && cx <= width - 8 ? cx : null);
        }}
        onMouseLeave={() => setHover(null)}
        onClick={(e) => {
          const at = Math.min(until, Math.max(from, xToTime(chartX(e))));
          page.update((s) => ({ view: { ...s.view, time: Math.floor(at / 60_000) * 60_000 } }));
        }}
      >
        {ROWS.map(([name]) => (
          <text key={name} x={4} y={tops[name] - 4} className="row-title">
            {t(`details.row.${name}`)}
          </text>
        ))}
        {ticks.map((tm) => (
          <line key={tm} x1={x(tm)} x2={x(tm)} y1={tops.wind} y2={y - 12} className="tick" />
        ))}
        <path className="wind" d={polyline(at.map(({ tm, s }) => [x(tm), wy(s.tws)]))} />
        <text x={30} y={tops.wind + 8} className="axis" textAnchor="end">
          {windMax}
        </text>
        {arrows.map((tm) => {
          const st = stateAt(answer.points, times, tm);
          return st ? <path key={tm} className="arrow" d="M0,-6L0,6M-3,2L0,6L3,2" transform={`translate(${x(tm).toFixed(1)},${(tops.wind + 10).toFixed(1)}) rotate(${(st.twd + 180) % 360})`} /> : null;
        })}
        {spans.map(([a, b], i) => (
          <rect key={i} x={x(Math.max(a, from))} y={speedTop} width={Math.max(0, x(Math.min(b, to)) - x(Math.max(a, from)))} height={72} className="penalty" />
        ))}
        <path className="speed" d={steps.map((s, i) => `${i ? 'L' : 'M'}${x(s.from).toFixed(1)},${sy(s.speed).toFixed(1)}L${x(s.to).toFixed(1)},${sy(s.speed).toFixed(1)}`).join('')} />
        {answer.points.map((p, i) => {
          if (i === answer.points.length - 1 || !((p.foils ?? 0) >= 0.01)) return null;
          const a = Math.max(times[i], from);
          const b = Math.min(times[i + 1], to);
          return b > a ? <rect key={`f${i}`} x={x(a)} y={speedTop + 72 - 6 * p.foils} width={x(b) - x(a)} height={6 * p.foils} className="foils" /> : null;
        })}
        <line x1={34} x2={width - 8} y1={ty(90)} y2={ty(90)} className="guide" />
        <line x1={34} x2={width - 8} y1={ty(-90)} y2={ty(-90)} className="guide" />
        <text x={30} y={ty(90) + 3} className="axis" textAnchor="end">
          S 90
        </text>
        <text x={30} y={ty(-90) + 3} className="axis" textAnchor="end">
          P 90
        </text>
        <path className="twa" d={polyline(twaSteps)} />
        <rect x={34} y={sty(50)} width={width - 42} height={sty(20) - sty(50)} className="tired" />
        <rect x={34} y={sty(20)} width={width - 42} height={sty(0) - sty(20)} className="exhausted" />
        <path className="stamina" d={polyline(at.map(({ tm, s }) => [x(tm), sty(s.stamina)]))} />
        {answer.points.map((p, i) => {
          if (i === answer.points.length - 1) return null;
          const a = Math.max(times[i], from);
          const b = Math.min(times[i + 1], to);
          if (b <= a) return null;
          return <rect key={i} x={x(a)} y={tops.sails} width={x(b) - x(a)} height={18} fill={sailByNumber(p.sail).colour} />;
        })}
        {marks.map(({ p, i }, k) => (
          <g key={i} transform={`translate(${x(times[i]).toFixed(1)},${tops.maneuvers + 8 + lanes[k] * 16})`} onClick={(e) => {
              e.stopPropagation();
              page.update((s) => ({ view: { ...s.view, time: times[i] } }));
            }}
          >
            {p.maneuvers.map((m, j) => (
              <g key={m} transform={`translate(${j * 12},0)`}>
                <circle r={6} className={`mark ${m}`} />
                <text y={3} textAnchor="middle" className="mark-letter">
                  {letter[m] ?? '?'}
                </text>
              </g>
            ))}
          </g>
        ))}
        {hoverLines && (
          <g className="cross-hair" pointerEvents="none">
            <line x1={hx} x2={hx} y1={tops.wind - 16} y2={y - 12} />
            <g transform={`translate(${hx > width / 2 ? hx - 6 : hx + 6},${tops.wind})`}>
              <rect x={hx > width / 2 ? -176 : 0} y={-2} width={176} height={hoverLines.length * 12 + 6} rx={3} />
              {hoverLines.map((l, k) => (
                <text key={k} x={hx > width / 2 ? -172 : 4} y={10 + k * 12}>
                  {l}
                </text>
              ))}
            </g>
          </g>
        )}
        {end < to && <line x1={x(end)} x2={x(end)} y1={0} y2={y} className="end" />}
        {end < to && (
          <text x={x(end) + 3} y={10} className="axis">
            {answer.status === 'arrived' ? 'arrived' : "route's end"}
          </text>
        )}
      </svg>
    </div>
  );
}

export const routeTab = () => <RouteTab />;
export const dayTab = () => <DayTab />;
