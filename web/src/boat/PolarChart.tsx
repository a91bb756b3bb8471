// The side panel's "polar" tab: the boat's polar at a wind speed as a half disc, its TWA marker and
// the readings there.
import { useEffect, useMemo, useRef, useState } from 'react';
import { page, usePage } from '../state/page';
import { t } from '../state/messages';
import { readNumber, readChoice, writeRaw } from '../state/storage';
import { SAILS } from '../state/setup';
import { convertSpeed, UNIT_LABELS } from '../state/units';
import { clampTwa, curvePath, polarAsker, polarLetters, ringSteps, sailRuns, toXY, twaAt, twaKey, VIEW, type PolarAnswer } from './polar';
import { readings } from './readings';

export type SailsMode = '1' | 'all' | '0';
const colour = (id: number) => SAILS[id - 1]?.colour ?? '#888';

let lastTws = 12;

export function PolarChart() {
  const boat = usePage((s) => s.setup.boat);
  const opt = usePage((s) => s.setup.opt);
  const sail = usePage((s) => s.setup.sail);
  const ptws = usePage((s) => s.router.ptws);
  const unit = usePage((s) => s.view.units.speed);
  const [twa, setTwaState] = useState(() => readNumber('zel.polar.twa', 0, 180, 60));
  const [mode, setModeState] = useState<SailsMode>(() => readChoice<SailsMode>('zel.polar.sails', ['1', 'all', '0'], '1'));
  const [answer, setAnswer] = useState<{ polar: PolarAnswer; all: PolarAnswer | null } | { error: unknown } | null>(null);
  const tws = ptws ?? lastTws;
  const asker = useMemo(() => polarAsker((r) => setAnswer(r)), []);
  useEffect(() => () => asker.stop(), [asker]);
  const letters = polarLetters(opt);
  useEffect(() => {
    asker.ask({ boat, tws, letters, all: mode === 'all' });
  }, [asker, boat, tws, letters, mode]);
  const setTwa = (v: number) => {
    const c = clampTwa(v);
    setTwaState(c);
    writeRaw('zel.polar.twa', String(c));
  };
  const setMode = (m: SailsMode) => {
    setModeState(m);
    writeRaw('zel.polar.sails', m);
  };
  const setTws = (v: number) => {
    lastTws = v;
    page.update((s) => ({ router: { ...s.router, ptws: v } }));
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
        <select value={mode} aria-label={t('polar.sails')} onChange={(e) => setMode(e.target.value as SailsMode)}>
          <option value="1">{t('polar.sails.boat')}</option>
          <option value="all">{t('polar.sails.all')}</option>
          <option value="0">{t('polar.sails.none')}</option>
        </select>
      </div>
      {answer === null && <div className="muted">{t('polar.loading')}</div>}
      {answer && 'error' in answer && <div className="error">{answer.error instanceof Error ? answer.error.message : String(answer.error)}</div>}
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
  const k = convertSpeed(1, p.unit);
  const top = polar.top.speed * k;
  const { step, rings } = ringSteps(top);
  const full = (step * rings) / k; // in knots, so that the curves stay in knots
  const rings_ = Array.from({ length: rings }, (_, i) => (i + 1) * step);
  const arc = (r: number, a0: number, a1: number) => {
    const [x0, y0] = toXY(a0, r, full);
    const [x1, y1] = toXY(a1, r, full);
    return `M${VIEW.cx},${VIEW.cy}L${x0.toFixed(1)},${y0.toFixed(1)}A${((r / full) * VIEW.r).toFixed(1)},${((r / full) * VIEW.r).toFixed(1)} 0 0 1 ${x1.toFixed(1)},${y1.toFixed(1)}Z`;
  };
  const rimR = (rr: number) => (rr / VIEW.r) * full;
  const chosen = p.sail === 'auto' ? null : polar.sails.find((s) => s.key === p.sail);
  const keepSail = chosen ?? polar.sails.find((s) => s.id === polar.envelope.sails[twa]);
  const foil = polar.foil;
  const max = polar.maxSpeed;
  const [mx, my] = toXY(twa, full, full);
  const [tx, ty] = toXY(polar.top.twa, polar.top.speed, full);
  const env = polar.envelope;
  return (
    <g>
      <path className="polar-sector" d={arc(full, 0, polar.bestVmg.upwind.twa)} />
      <path className="polar-sector" d={arc(full, polar.bestVmg.downwind.twa, 180)} />
      {rings_.map((r) => (
        <g key={r}>
          <path className="polar-ring" d={arc(r / k, 0, 180).replace(/^M[^L]*L/, 'M')} fill="none" />
          <text className="polar-label" x={VIEW.cx - 4} y={VIEW.cy - (r / k / full) * VIEW.r + 3} textAnchor="end">{r}</text>
        </g>
      ))}
      {Array.from({ length: 19 }, (_, i) => i * 10).map((a) => {
        const [x, y] = toXY(a, full, full);
        const [lx, ly] = toXY(a, full * 1.07, full);
        return (
          <g key={a}>
            <line className="polar-radial" x1={VIEW.cx} y1={VIEW.cy} x2={x} y2={y} />
            {a % 30 === 0 && <text className="polar-label" x={lx} y={ly + 3} textAnchor="middle">{a}°</text>}
          </g>
        );
      })}
      {foil &&
        foil.ratio > 1 &&
        foil.factor.map((f, a) => {
          const g = (f - 1) / (foil.ratio - 1);
          if (g <= 0.005 || a === 180) return null;
          const [x0, y0] = toXY(a, rimR(151), full);
          const [x1, y1] = toXY(a + 1, rimR(155), full);
          return <line key={a} className="polar-foil" x1={x0} y1={y0} x2={x1} y2={y1} strokeOpacity={Math.min(1, g)} />;
        })}
      {max !== null && max <= full && polar.top.speed >= 0.9 * max && (
        <g>
          <path className="polar-max" d={arc(max, 0, 180).replace(/^M[^L]*L/, 'M')} fill="none" />
          <text className="polar-label" x={VIEW.cx + 4} y={VIEW.cy - (max / full) * VIEW.r - 2}>{t('polar.max', { v: (max * k).toFixed(1) })}</text>
        </g>
      )}
      {p.mode !== '0' &&
        (p.mode === 'all' && p.all ? p.all : polar).sails.map((s) => {
          const lacking = p.mode === 'all' && !polar.sails.some((o) => o.id === s.id);
          return <path key={s.key} className="polar-sail" d={curvePath(s.speeds, full)} stroke={colour(s.id)} strokeDasharray={lacking ? '3 3' : undefined} fill="none" />;
        })}
      {sailRuns(env.sails).map(([a, b, id]) => {
        // Each run reaches to the next one's first degree, so that the envelope stays unbroken.
        const end = Math.min(env.speeds.length - 1, b + 1);
        const path = env.speeds
          .slice(a, end + 1)
          .map((v, i) => toXY(a + i, v, full))
          .map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(1)},${y.toFixed(1)}`)
          .join('');
        const mid = Math.round((a + b) / 2);
        const [lx, ly] = toXY(mid, env.speeds[mid] * 1.08, full);
        return (
          <g key={a}>
            <path className="polar-envelope" d={path} stroke={colour(id)} fill="none" data-sail={id} />
            {b - a + 1 >= 12 && <text className="polar-sail-label" x={lx} y={ly} fill={colour(id)}>{SAILS[id - 1]?.short ?? id}</text>}
          </g>
        );
      })}
      {p.autosail &&
        keepSail?.keep.map(([a, b]) => {
          const inner = rimR(146);
          const pts = [];
          for (let d = a; d <= b; d++) pts.push(toXY(d, inner, full));
          return <path key={`${a}`} className="polar-keep" d={pts.map(([x, y], i) => `${i ? 'L' : 'M'}${x.toFixed(1)},${y.toFixed(1)}`).join('')} stroke={colour(keepSail.id)} fill="none" />;
        })}
      {(['upwind', 'downwind'] as const).map((w) => {
        const b = polar.bestVmg[w];
        const s = env.speeds[Math.round(b.twa)] ?? 0;
        const [x, y] = toXY(b.twa, s, full);
        return <line key={w} className="polar-vmg" x1={VIEW.cx} y1={VIEW.cy} x2={x} y2={y} />;
      })}
      <circle className="polar-top" cx={tx} cy={ty} r={3} />
      <line className="polar-marker" x1={VIEW.cx} y1={VIEW.cy} x2={mx} y2={my} />
      <circle className="polar-marker-dot" cx={mx} cy={my} r={4} />
    </g>
  );
}
