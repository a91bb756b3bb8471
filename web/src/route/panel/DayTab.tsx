// The side panel's "day" tab: the next 24 hours of the open route as a chart (wind, speed, TWA,
// stamina, sails, maneuvers) with a cross-hair; a click sets the shown time.
import { useState } from 'react';
import { page, usePage } from '../../state/page';
import { t } from '../../state/messages';
import { formatShown } from '../../state/time';
import { convertSpeed, formatSpeed, type Units } from '../../state/units';
import { sailByNumber } from '../../state/setup';
import { markLanes, penaltySpans, dayHover, sampleTimes, speedSteps, windScale, type PenaltyRatio } from './open-route';
import { pointTimes, stateAt } from '../search/display';
import { type RouteState } from '../../state/registries';
import type { RouteAnswer, RoutePoint } from '../search/answer';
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

const LETTER: Record<string, string> = { tack: 'T', gybe: 'G', sailChange: 'S' };

// The chart over [from, to], a day; the route is drawn up to `until`, its end when that comes
// first. `x` places a time, `time` reads one back; `at` are the route's states sampled along it,
// `marks` its points with maneuvers (and their lanes), `spans` its penalty spans.
interface Chart {
  answer: RouteAnswer;
  times: readonly number[];
  from: number;
  to: number;
  until: number;
  end: number;
  width: number;
  height: number;
  tops: Record<string, number>;
  x: (tm: number) => number;
  time: (px: number) => number;
  at: { tm: number; s: RouteState }[];
  marks: { p: RoutePoint; i: number }[];
  lanes: number[];
  spans: [number, number][];
}

function chartOf(answer: RouteAnswer, times: readonly number[], from: number): Chart {
  const end = times[times.length - 1];
  const to = from + 24 * 3600_000;
  const width = 400;
  const x = (tm: number) => 34 + ((tm - from) / (to - from)) * (width - 42);
  let y = 0;
  const tops: Record<string, number> = {};
  for (const [name, h] of ROWS) {
    tops[name] = y + 16;
    y += 16 + h + 12;
  }
  const until = Math.min(to, end);
  const at = sampleTimes(times, from, until).map((tm) => ({ tm, s: stateAt(answer.points, times, tm) })).filter((x) => x.s !== null) as { tm: number; s: RouteState }[];
  const marks = answer.points.map((p, i) => ({ p, i })).filter(({ p, i }) => p.maneuvers?.length && times[i] >= from && times[i] <= until);
  return {
    answer,
    times,
    from,
    to,
    until,
    end,
    width,
    height: y,
    tops,
    x,
    time: (px) => from + ((px - 34) / (width - 42)) * (to - from),
    at,
    marks,
    lanes: markLanes(marks.map(({ i }) => x(times[i]))),
    spans: penaltySpans(answer.points, times),
  };
}

const polyline = (pts: [number, number][]) => pts.map(([a, b], i) => `${i ? 'L' : 'M'}${a.toFixed(1)},${b.toFixed(1)}`).join('');
const showTime = (ms: number) => page.update((s) => ({ view: { ...s.view, time: ms } }));

// The rows' titles and the time ticks, every 3 hours (6 on a narrower chart).
function Frame({ c }: { c: Chart }) {
  const ticks: number[] = [];
  const tickStep = (c.width < 400 ? 6 : 3) * 3600_000;
  for (let tm = Math.ceil(c.from / tickStep) * tickStep; tm <= c.to; tm += tickStep) ticks.push(tm);
  return (
    <>
      {ROWS.map(([name]) => (
        <text key={name} x={4} y={c.tops[name] - 4} className="row-title">
          {t(`details.row.${name}`)}
        </text>
      ))}
      {ticks.map((tm) => (
        <line key={tm} x1={c.x(tm)} x2={c.x(tm)} y1={c.tops.wind} y2={c.height - 12} className="tick" />
      ))}
    </>
  );
}

// The wind's speed on its scale, with an arrow of its direction every 3 hours.
function WindRow({ c, unit }: { c: Chart; unit: Units['speed'] }) {
  const { answer, times, x, tops } = c;
  const windMax = windScale(Math.max(0, ...c.at.map((a) => convertSpeed(a.s.tws, unit))));
  const wy = (v: number) => tops.wind + 64 - (convertSpeed(v, unit) / windMax) * 64;
  const arrows: number[] = [];
  for (let tm = Math.ceil(c.from / (3 * 3600_000)) * 3 * 3600_000; tm <= c.until; tm += 3 * 3600_000) arrows.push(tm);
  return (
    <>
      <path className="wind" d={polyline(c.at.map(({ tm, s }) => [x(tm), wy(s.tws)]))} />
      <text x={30} y={tops.wind + 8} className="axis" textAnchor="end">
        {windMax}
      </text>
      {arrows.map((tm) => {
        const st = stateAt(answer.points, times, tm);
        return st ? <path key={tm} className="arrow" d="M0,-6L0,6M-3,2L0,6L3,2" transform={`translate(${x(tm).toFixed(1)},${(tops.wind + 10).toFixed(1)}) rotate(${(st.twd + 180) % 360})`} /> : null;
      })}
    </>
  );
}

// The boat's speed as steps, slowed in the penalty spans (shaded), over the foils' share.
function SpeedRow({ c, ratio }: { c: Chart; ratio: PenaltyRatio | undefined }) {
  const { answer, times, from, to, x } = c;
  const steps = speedSteps(answer.points, times, answer.options, ratio, from, c.until);
  const maxSpeed = Math.max(10, Math.ceil(Math.max(...steps.map((s) => s.speed), 0) / 10) * 10);
  const speedTop = c.tops.speed;
  const sy = (v: number) => speedTop + 72 - (v / maxSpeed) * 72;
  return (
    <>
      {c.spans.map(([a, b], i) => (
        <rect key={i} x={x(Math.max(a, from))} y={speedTop} width={Math.max(0, x(Math.min(b, to)) - x(Math.max(a, from)))} height={72} className="penalty" />
      ))}
      <path className="speed" d={steps.map((s, i) => `${i ? 'L' : 'M'}${x(s.from).toFixed(1)},${sy(s.speed).toFixed(1)}L${x(s.to).toFixed(1)},${sy(s.speed).toFixed(1)}`).join('')} />
      {answer.points.map((p, i) => {
        if (i === answer.points.length - 1 || !((p.foils ?? 0) >= 0.01)) return null;
        const a = Math.max(times[i], from);
        const b = Math.min(times[i + 1], to);
        return b > a ? <rect key={`f${i}`} x={x(a)} y={speedTop + 72 - 6 * p.foils} width={x(b) - x(a)} height={6 * p.foils} className="foils" /> : null;
      })}
    </>
  );
}

// The TWA as steps, starboard up, with its two 90° guides.
function TwaRow({ c }: { c: Chart }) {
  const { answer, times, x, width } = c;
  const ty = (v: number) => c.tops.twa + 30 - (v / 180) * 30;
  const twaSteps: [number, number][] = [];
  for (let i = 0; i + 1 < times.length; i++) {
    const a = Math.max(times[i], c.from);
    const b = Math.min(times[i + 1], c.until);
    if (b <= a) continue;
    twaSteps.push([x(a), ty(answer.points[i].twa)], [x(b), ty(answer.points[i].twa)]);
  }
  return (
    <>
      <line x1={34} x2={width - 8} y1={ty(90)} y2={ty(90)} className="guide" />
      <line x1={34} x2={width - 8} y1={ty(-90)} y2={ty(-90)} className="guide" />
      <text x={30} y={ty(90) + 3} className="axis" textAnchor="end">
        S 90
      </text>
      <text x={30} y={ty(-90) + 3} className="axis" textAnchor="end">
        P 90
      </text>
      <path className="twa" d={polyline(twaSteps)} />
    </>
  );
}

// The stamina over its tired (50 to 20) and exhausted (under 20) bands.
function StaminaRow({ c }: { c: Chart }) {
  const { x, width } = c;
  const sty = (v: number) => c.tops.stamina + 60 - (v / 100) * 60;
  return (
    <>
      <rect x={34} y={sty(50)} width={width - 42} height={sty(20) - sty(50)} className="tired" />
      <rect x={34} y={sty(20)} width={width - 42} height={sty(0) - sty(20)} className="exhausted" />
      <path className="stamina" d={polyline(c.at.map(({ tm, s }) => [x(tm), sty(s.stamina)]))} />
    </>
  );
}

// Each leg in its sail's colour.
function SailsRow({ c }: { c: Chart }) {
  const { answer, times, x } = c;
  return (
    <>
      {answer.points.map((p, i) => {
        if (i === answer.points.length - 1) return null;
        const a = Math.max(times[i], c.from);
        const b = Math.min(times[i + 1], c.to);
        if (b <= a) return null;
        return <rect key={i} x={x(a)} y={c.tops.sails} width={x(b) - x(a)} height={18} fill={sailByNumber(p.sail).colour} />;
      })}
    </>
  );
}

// The maneuvers as lettered marks on two lanes; a click on one shows its time.
function Marks({ c }: { c: Chart }) {
  const { times, x } = c;
  return (
    <>
      {c.marks.map(({ p, i }, k) => (
        <g key={i} transform={`translate(${x(times[i]).toFixed(1)},${c.tops.maneuvers + 8 + c.lanes[k] * 16})`} onClick={(e) => {
            e.stopPropagation();
            showTime(times[i]);
          }}
        >
          {p.maneuvers.map((m, j) => (
            <g key={m} transform={`translate(${j * 12},0)`}>
              <circle r={6} className={`mark ${m}`} />
              <text y={3} textAnchor="middle" className="mark-letter">
                {LETTER[m] ?? '?'}
              </text>
            </g>
          ))}
        </g>
      ))}
    </>
  );
}

// The cross-hair's lines at the pointer's x (in the chart's units): the route's state at that
// time and the mark within 8 px of it; its box on the side with more room.
function crossHair(c: Chart, hover: number | null, fmt: { time: (ms: number) => string; speed: (kt: number) => string }): { lines: string[]; hx: number } | null {
  if (hover === null) return null;
  const { answer, times, x } = c;
  const hovered = stateAt(answer.points, times, Math.min(c.until, Math.max(c.from, c.time(hover))));
  if (!hovered) return null;
  const near = c.marks.find(({ i }) => Math.abs(x(times[i]) - hover) <= 8);
  const lines = dayHover(hovered, near ? { at: near.p, next: answer.points[near.i + 1] ?? null } : null, c.spans.some(([a, b]) => hovered.t >= a && hovered.t < b), fmt);
  return { lines, hx: x(hovered.t) };
}

function CrossHair({ c, lines, hx }: { c: Chart; lines: string[]; hx: number }) {
  const { width } = c;
  return (
    <g className="cross-hair" pointerEvents="none">
      <line x1={hx} x2={hx} y1={c.tops.wind - 16} y2={c.height - 12} />
      <g transform={`translate(${hx > width / 2 ? hx - 6 : hx + 6},${c.tops.wind})`}>
        <rect x={hx > width / 2 ? -176 : 0} y={-2} width={176} height={lines.length * 12 + 6} rx={3} />
        {lines.map((l, k) => (
          <text key={k} x={hx > width / 2 ? -172 : 4} y={10 + k * 12}>
            {l}
          </text>
        ))}
      </g>
    </g>
  );
}

// The route's end, when it comes inside the day.
function End({ c }: { c: Chart }) {
  if (!(c.end < c.to)) return null;
  return (
    <>
      <line x1={c.x(c.end)} x2={c.x(c.end)} y1={0} y2={c.height} className="end" />
      <text x={c.x(c.end) + 3} y={10} className="axis">
        {c.answer.status === 'arrived' ? 'arrived' : "route's end"}
      </text>
    </>
  );
}

// Where the pointer is over the chart, in the chart's units.
const chartX = (e: React.MouseEvent<SVGSVGElement>, width: number) => {
  const r = e.currentTarget.getBoundingClientRect();
  return r.width > 0 ? ((e.clientX - r.left) / r.width) * width : 0;
};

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
  const c = chartOf(answer, times, from);
  const { to, width } = c;
  const boat = boats?.boats.find((b) => b.id === answer.boat);
  const charged = answer.points.reduce((n, p, i) => n + (times[i] >= from && times[i] < to ? p.charged : 0), 0);
  const last = stateAt(answer.points, times, c.until);
  const count = (k: string) => c.marks.filter(({ p }) => p.maneuvers.includes(k)).length;
  const cross = crossHair(c, hover, { time: (ms) => formatShown(ms, zone), speed: (kt) => formatSpeed(kt, speedUnit) });
  return (
    <div className="day-chart">
      <div className="summary">
        {formatShown(from, zone)} → {formatShown(to, zone)} · {`${count('tack')} T · ${count('gybe')} G · ${count('sailChange')} S`} · {t('details.penaltyMinutes', { m: Math.round(charged / 60) })} · {last ? (to > end ? t('details.staminaEnd', { pct: Math.round(last.stamina) }) : t('details.stamina24', { pct: Math.round(last.stamina) })) : ''}
      </div>
      <svg
        width="100%"
        viewBox={`0 0 ${width} ${c.height}`}
        role="img"
        aria-label={t('details.day')}
        onMouseMove={(e) => {
          const cx = chartX(e, width);
          setHover(cx >= 34 && cx <= width - 8 ? cx : null);
        }}
        onMouseLeave={() => setHover(null)}
        onClick={(e) => {
          const at = Math.min(c.until, Math.max(from, c.time(chartX(e, width))));
          showTime(Math.floor(at / 60_000) * 60_000);
        }}
      >
        <Frame c={c} />
        <WindRow c={c} unit={speedUnit} />
        <SpeedRow c={c} ratio={boat?.penaltyRatio as PenaltyRatio | undefined} />
        <TwaRow c={c} />
        <StaminaRow c={c} />
        <SailsRow c={c} />
        <Marks c={c} />
        {cross && <CrossHair c={c} lines={cross.lines} hx={cross.hx} />}
        <End c={c} />
      </svg>
    </div>
  );
}

export const dayTab = () => <DayTab />;
