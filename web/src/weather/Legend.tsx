// The legend of the colour field shown: a strip of 520 colours with its ticks, or the isobars'
// line when only they are on.
import { useEffect, useRef } from 'react';
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { shownRun } from '../state/runs';
import { convertSpeed, convertTemp, UNIT_LABELS } from '../state/units';
import { LEGEND, LEGEND_COLOURS, WIND_LEGEND, legendStrip, type FieldKind } from './colours';
import { layerPlan, pressureText } from './rules';

export function Legend() {
  const view = usePage((s) => s.view);
  const runs = usePage((s) => s.runs);
  const cmpRuns = usePage((s) => s.cmpRuns);
  const canvas = useRef<HTMLCanvasElement>(null);
  const run = shownRun(runs);
  const plan = layerPlan({ overlay: view.overlay, overlayOn: view.overlayOn, isobars: view.isobars, particles: view.particles, run, compared: view.cmp ? shownRun(cmpRuns) : null, cmp: view.cmp });
  const kind: FieldKind | null = plan.wind ? 'wind' : plan.field;
  const speed = view.units.speed;
  useEffect(() => {
    const c = canvas.current;
    if (!c || !kind) return;
    const strip = legendStrip(kind, speed);
    const g = c.getContext('2d');
    if (!g) return;
    const img = g.createImageData(LEGEND_COLOURS, 1);
    img.data.set(strip);
    g.putImageData(img, 0, 0);
  }, [kind, speed]);
  if (!kind) return plan.isobars ? <div className="legend isobars-only">{t('legend.isobars', { step: 4 })}</div> : null;
  let ticks: { at: number; text: string }[];
  let unit: string;
  if (kind === 'wind') {
    const w = WIND_LEGEND[speed];
    ticks = [];
    for (let v = 0; v <= w.top; v += w.every) ticks.push({ at: v / w.top, text: String(v) });
    unit = UNIT_LABELS.speed[speed];
  } else {
    const s = LEGEND[kind];
    const pos = (v: number) => (s.log ? Math.log(v / s.from) / Math.log(s.to / s.from) : (v - s.from) / (s.to - s.from));
    const text = (v: number) => {
      if (kind === 'pressure') return pressureText(v, view.units.pressure);
      if (kind === 'temp') return convertTemp(v, view.units.temp).toFixed(0);
      if (kind === 'diff') return convertSpeed(v, speed).toFixed(0);
      return String(v);
    };
    ticks = s.ticks.map((v) => ({ at: pos(v), text: text(v) }));
    unit = kind === 'pressure' ? UNIT_LABELS.pressure[view.units.pressure] : kind === 'temp' ? UNIT_LABELS.temp[view.units.temp] : kind === 'diff' ? UNIT_LABELS.speed[speed] : kind === 'rain' ? 'mm/h' : '%';
  }
  return (
    <div className="legend" data-field={kind}>
      <canvas ref={canvas} width={LEGEND_COLOURS} height={1} />
      <div className="ticks">
        {ticks.map((k) => (
          <span key={k.text} style={{ left: `${k.at * 100}%` }}>
            {k.text}
          </span>
        ))}
      </div>
      <div className="unit">{unit}</div>
    </div>
  );
}
