// The side panel's "day" tab: the next 24 hours of the open route as a chart (wind, speed, TWA,
// stamina, sails, maneuvers) with a cross-hair; a click sets the shown time.
import { useState } from 'react';
import { page, usePage } from '../../state/page';
import { t } from '../../state/messages';
import { formatShown } from '../../state/time';
import { convertSpeed, formatSpeed } from '../../state/units';
import { sailByNumber } from '../../state/setup';
import { markLanes, penaltySpans, dayHover, sampleTimes, speedSteps, windScale, type PenaltyRatio } from './open-route';
import { pointTimes, stateAt } from '../search/display';
import { useOpen } from './use-open';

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

export const dayTab = () => <DayTab />;
