// The side panel's "route" tab (summary, export, the steps or orders table) and "day" tab (the
// next 24 hours on the route as a chart).
import { useState } from 'react';
import { page, usePage } from '../state/page';
import { t } from '../state/messages';
import { Toggle } from '../app/ui';
import { formatShown } from '../state/time';
import { formatDistance, formatSpeed } from '../state/units';
import { readRaw, writeRaw } from '../state/storage';
import { sailByNumber } from '../state/setup';
import { answers } from './controller';
import { elapsedForm, noteText, orderRows, penaltySpans, spanForm, speedSteps, type PenaltyRatio } from './details';
import { pointTimes, stateAt } from './display';
import type { RouteAnswer } from './answer';

const bearing = (x: number) => `${String(Math.round(((x % 360) + 360) % 360) % 360).padStart(3, '0')}°`;
const signed = (x: number) => `${x > 0 ? '+' : ''}${Math.round(x)}°`;

function useOpen(): { answer: RouteAnswer | undefined; name: string } {
  const open = usePage((s) => s.routing.open);
  const rec = usePage((s) => s.routing.routes.find((r) => r.id === s.routing.open));
  usePage((s) => s.routing.drawn);
  return { answer: open ? answers.get(open) : undefined, name: rec?.name ?? '' };
}

type Mode = 'steps' | 'orders';
const readMode = (): Mode => (readRaw('zel.details.mode') === 'orders' || readRaw('zel.details.mode') === 'changes' ? 'orders' : 'steps');

function RouteTab() {
  const { answer } = useOpen();
  const zone = usePage((s) => s.view.units.time);
  const speedUnit = usePage((s) => s.view.units.speed);
  const dist = usePage((s) => s.view.units.distance);
  const [mode, setMode] = useState<Mode>(readMode);
  if (!answer) return <div className="muted">{t('details.none')}</div>;
  const times = pointTimes(answer);
  const viaPoints = new Set(answer.via.filter((v) => v.point !== null).map((v) => v.point as number));
  const rows = mode === 'orders' ? orderRows(answer.points, viaPoints) : answer.points.map((_, i) => i);
  const arrived = answer.status === 'arrived';
  const s = answer.summary;
  const choose = (m: Mode) => {
    setMode(m);
    writeRaw('zel.details.mode', m);
  };
  return (
    <div className="route-details">
      <div className="summary">
        {formatShown(times[0], zone)} → {formatShown(times[times.length - 1], zone)} · {arrived ? t('details.arrives', { span: spanForm(answer.hours) }) : t('details.short', { dist: formatDistance(answer.toGo ?? 0, dist), span: spanForm(answer.hours) })}
      </div>
      <div className="muted">
        {[answer.boat, answer.options || t('details.noOptions'), formatDistance(s.distance, dist), `${s.tacks} ${s.tacks === 1 ? 'tack' : 'tacks'}`, `${s.gybes} ${s.gybes === 1 ? 'gybe' : 'gybes'}`, `${s.sailChanges} ${s.sailChanges === 1 ? 'sail change' : 'sail changes'}`].join(' · ')}
      </div>
      <div className="modes">
        {(['steps', 'orders'] as const).map((m) => (
          <Toggle key={m} on={mode === m} onClick={() => choose(m)}>
            {t(`details.mode.${m}`)}
          </Toggle>
        ))}
      </div>
      <table className={`steps ${mode}`}>
        <thead>
          <tr>
            <th>{t('details.time')}</th>
            <th>{t('details.since')}</th>
            <th>HDG</th>
            <th>TWA</th>
            <th>{t('route.sail')}</th>
            <th>{speedUnit}</th>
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
                  <td colSpan={9}>{note}</td>
                </tr>,
              );
            out.push(
              <tr key={i} onClick={() => page.update((s) => ({ view: { ...s.view, time: times[i] } }))}>
                <td>{formatShown(times[i], zone)}</td>
                <td>{elapsedForm(times[i] - times[0])}</td>
                <td className={mode === 'orders' && p.steer === 'heading' ? 'locked' : ''}>{bearing(p.heading)}</td>
                <td className={mode === 'orders' && p.steer === 'twa' ? 'locked' : ''}>{signed(p.twa)}</td>
                <td>{sailByNumber(p.sail).short}</td>
                <td className="num">{formatSpeed(p.speed, speedUnit)}</td>
                <td className="num">{formatSpeed(p.tws, speedUnit)}</td>
                <td>{bearing(p.twd)}</td>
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
  const clock = usePage((s) => s.clock);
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
  return (
    <div className="day-chart">
      <div className="summary">
        {formatShown(from, zone)} → {formatShown(to, zone)} · {t('details.penaltyMinutes', { m: Math.round(charged / 60) })} · {last ? (to > end ? t('details.staminaEnd', { pct: Math.round(last.stamina) }) : t('details.stamina24', { pct: Math.round(last.stamina) })) : ''}
      </div>
      <svg width="100%" viewBox={`0 0 ${width} ${y}`} role="img" aria-label={t('details.day')}>
        {ROWS.map(([name]) => (
          <text key={name} x={4} y={tops[name] - 4} className="row-title">
            {t(`details.row.${name}`)}
          </text>
        ))}
        {spans.map(([a, b], i) => (
          <rect key={i} x={x(Math.max(a, from))} y={speedTop} width={Math.max(0, x(Math.min(b, to)) - x(Math.max(a, from)))} height={72} className="penalty" />
        ))}
        <path className="speed" d={steps.map((s, i) => `${i ? 'L' : 'M'}${x(s.from).toFixed(1)},${sy(s.speed).toFixed(1)}L${x(s.to).toFixed(1)},${sy(s.speed).toFixed(1)}`).join('')} />
        {answer.points.map((p, i) => {
          if (i === answer.points.length - 1) return null;
          const a = Math.max(times[i], from);
          const b = Math.min(times[i + 1], to);
          if (b <= a) return null;
          return <rect key={i} x={x(a)} y={tops.sails} width={x(b) - x(a)} height={18} fill={sailByNumber(p.sail).colour} />;
        })}
        {end < to && <line x1={x(end)} x2={x(end)} y1={0} y2={y} className="end" />}
      </svg>
    </div>
  );
}

export const routeTab = () => <RouteTab />;
export const dayTab = () => <DayTab />;
