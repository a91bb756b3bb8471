// The side panel's "polar" tab: the boat's polar at a wind speed as a half disc, its TWA marker and
// the readings there.
import { useEffect, useMemo, useRef, useState } from 'react';
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { readChoice, writeRaw } from '../state/storage';
import { useSelector } from '../state/store';
import { messageOf } from '../api/http';
import { Toggle } from '../ui/widgets';
import { chart, pinTws, setChartTwa, setFollow, useChartPoint } from './chart';
import { SAILS } from '../state/setup';
import { convertSpeed, UNIT_LABELS } from '../state/units';
import { polarAsker, polarLetters, toXY, twaAt, twaKey, VIEW, type PolarAnswer } from './polar';
import { curves, geometry, keepPath } from './geometry';
import { readings } from './readings';

export type SailsMode = '1' | 'all' | '0';
const colour = (id: number) => SAILS[id - 1]?.colour ?? '#888';

export function PolarChart() {
  const boat = usePage((s) => s.setup.boat);
  const opt = usePage((s) => s.setup.opt);
  const sail = usePage((s) => s.setup.sail);
  const unit = usePage((s) => s.view.units.speed);
  const { twa, tws, following, canFollow } = useChartPoint();
  const follow = useSelector(chart, (c) => c.follow);
  const [mode, setModeState] = useState<SailsMode>(() => readChoice<SailsMode>('zel.polar.sails', ['1', 'all', '0'], '1'));
  const [answer, setAnswer] = useState<{ polar: PolarAnswer; all: PolarAnswer | null } | { error: unknown } | null>(null);
  const asker = useMemo(() => polarAsker((r) => setAnswer(r)), []);
  useEffect(() => () => asker.stop(), [asker]);
  const letters = polarLetters(opt);
  useEffect(() => {
    asker.ask({ boat, tws, letters, all: mode === 'all' });
  }, [asker, boat, tws, letters, mode]);
  const setTwa = (v: number) => {
    if (!following) setChartTwa(v);
  };
  const setMode = (m: SailsMode) => {
    setModeState(m);
    writeRaw('zel.polar.sails', m);
  };
  const setTws = (v: number) => {
    setFollow(false);
    pinTws(v);
  };
  const svg = useRef<SVGSVGElement | null>(null);
  const dragging = useRef(false);
  const fromPointer = (e: React.PointerEvent) => {
    const el = svg.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    const x = ((e.clientX - box.left) / box.width) * VIEW.width;
    const y = ((e.clientY - box.top) / box.height) * VIEW.height;
    setTwa(twaAt(x, y));
  };
  const u = UNIT_LABELS.speed[unit];
  const polar = answer && 'polar' in answer ? answer.polar : null;
  return (
    <div className="polar">
      <div className="polar-controls">
        <label>
          {t('polar.tws')}{' '}
          <input type="range" min={0} max={40} step={0.1} value={tws} aria-label={t('polar.tws')} onChange={(e) => setTws(Number(e.target.value))} />{' '}
          <span className="polar-tws">{convertSpeed(tws, unit).toFixed(1)} {u}</span>
        </label>
        <span className="polar-twa">
          <button type="button" className="tb" title={t('polar.twa.less')} onClick={() => setTwa(twa - 1)}>−</button>
          <span>{t('polar.twa', { twa })}</span>
          <button type="button" className="tb" title={t('polar.twa.more')} onClick={() => setTwa(twa + 1)}>+</button>
        </span>
        <Toggle on={follow && canFollow} disabled={!canFollow} title={t(canFollow ? 'polar.follow.title' : 'polar.follow.none')} onClick={() => setFollow(!follow)}>
          {t('polar.follow')}
        </Toggle>
        <select value={mode} aria-label={t('polar.sails')} onChange={(e) => setMode(e.target.value as SailsMode)}>
          <option value="1">{t('polar.sails.boat')}</option>
          <option value="all">{t('polar.sails.all')}</option>
          <option value="0">{t('polar.sails.none')}</option>
        </select>
      </div>
      {answer === null && <div className="muted">{t('polar.loading')}</div>}
      {answer && 'error' in answer && <div className="error">{messageOf(answer.error)}</div>}
      <svg
        ref={svg}
        className="polar-chart"
        viewBox={`0 0 ${VIEW.width} ${VIEW.height}`}
        tabIndex={0}
        role="img"
        aria-label={t('polar.chart')}
        onKeyDown={(e) => {
          const next = twaKey(twa, e.key, e.shiftKey);
          if (next !== null) {
            e.preventDefault();
            e.stopPropagation();
            setTwa(next);
          }
        }}
        onPointerDown={(e) => {
          dragging.current = true;
          (e.target as Element).setPointerCapture?.(e.pointerId);
          fromPointer(e);
        }}
        onPointerMove={(e) => dragging.current && fromPointer(e)}
        onPointerUp={() => {
          dragging.current = false;
        }}
      >
        {polar && <PolarDrawing polar={polar} all={mode === 'all' ? (answer && 'all' in answer ? answer.all : null) : null} mode={mode} twa={twa} sail={sail} autosail={opt.includes('a')} unit={unit} />}
      </svg>
      {polar && (
        <ul className="polar-readings">
          {readings(polar, twa, sail, opt.includes('a'), unit).map((line, i) => (
            <li key={i}>{line}</li>
          ))}
          {polar.sails.map((s) => {
            const best = polar.envelope.sails[twa] === s.id;
            return (
              <li key={s.key} className={best ? 'best' : ''} style={{ color: colour(s.id) }}>
                {s.label} {convertSpeed(s.speeds[twa], unit).toFixed(1)} {u}
                {best ? ' ★' : ''}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

export function PolarDrawing(p: { polar: PolarAnswer; all: PolarAnswer | null; mode: SailsMode; twa: number; sail: string; autosail: boolean; unit: 'kt' | 'kmh' | 'mph' }) {
  const { polar, twa } = p;
  const g = geometry(polar, p.unit);
  const chosen = p.sail === 'auto' ? null : polar.sails.find((s) => s.key === p.sail);
  const keepSail = chosen ?? polar.sails.find((s) => s.id === polar.envelope.sails[twa]);
  const [mx, my] = toXY(twa, g.full, g.full);
  const lacking = (id: number) => p.mode === 'all' && !polar.sails.some((o) => o.id === id);
  return (
    <g>
      <path className="polar-sector" d={g.sectors[0]} />
      <path className="polar-sector" d={g.sectors[1]} />
      <path className="polar-ring" d={g.rings} />
      <path className="polar-radial" d={g.radials} />
      {g.ringLabels.map((l) => (
        <text key={l.text} className="polar-label" x={l.x} y={l.y} textAnchor="end">{l.text}</text>
      ))}
      {g.angleLabels.map((l) => (
        <text key={l.text} className="polar-label" x={l.x} y={l.y} textAnchor="middle">{l.text}</text>
      ))}
      {g.foil.map((f) => (
        <path key={f.opacity} className="polar-foil" d={f.d} strokeOpacity={f.opacity} />
      ))}
      {g.max && (
        <g>
          <path className="polar-max" d={g.max.d} fill="none" />
          <text className="polar-label" x={g.max.label.x} y={g.max.label.y}>{t('polar.max', { v: g.max.label.text })}</text>
        </g>
      )}
      {p.mode !== '0' &&
        curves(g, p.mode === 'all' && p.all ? p.all : polar).map((c) => (
          <path key={c.key} className="polar-sail" d={c.d} stroke={colour(c.id)} strokeDasharray={lacking(c.id) ? '3 3' : undefined} fill="none" />
        ))}
      {g.envelope.map((r) => (
        <path key={r.from} className="polar-envelope" d={r.d} stroke={colour(r.sail)} fill="none" data-sail={r.sail} />
      ))}
      {g.envelope.map((r) => r.label && <text key={r.from} className="polar-sail-label" x={r.label.x} y={r.label.y} fill={colour(r.sail)}>{r.label.text}</text>)}
      {p.autosail && keepSail && keepSail.keep.length > 0 && <path className="polar-keep" d={keepPath(g, keepSail)} stroke={colour(keepSail.id)} fill="none" />}
      {g.vmg.map(([x, y], i) => (
        <line key={i} className="polar-vmg" x1={VIEW.cx} y1={VIEW.cy} x2={x} y2={y} />
      ))}
      <circle className="polar-top" cx={g.top[0]} cy={g.top[1]} r={3} />
      <line className="polar-marker" x1={VIEW.cx} y1={VIEW.cy} x2={mx} y2={my} />
      <circle className="polar-marker-dot" cx={mx} cy={my} r={4} />
    </g>
  );
}
