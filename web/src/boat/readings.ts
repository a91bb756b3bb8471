// The chart's readings at its TWA, as texts in the speed unit.
import { t } from '../state/messages';
import { SAILS } from '../state/setup';
import { convertSpeed, formatNumber, UNIT_LABELS, type Units } from '../state/units';
import { bandsText, inBands, tolerancePct, type PolarAnswer } from './polar';

const label = (p: PolarAnswer, id: number) => p.sails.find((s) => s.id === id)?.label ?? SAILS[id - 1]?.label ?? String(id);

export function readings(p: PolarAnswer, twa: number, sailKey: string, autosail: boolean, unit: Units['speed']): string[] {
  const v = (kt: number) => formatNumber(convertSpeed(kt, unit), 1);
  const u = UNIT_LABELS.speed[unit];
  const chosen = sailKey === 'auto' ? null : (p.sails.find((s) => s.key === sailKey) ?? null);
  const speed = chosen ? chosen.speeds[twa] : p.envelope.speeds[twa];
  const vmg = speed * Math.cos((twa * Math.PI) / 180);
  const out: string[] = [`${v(speed)} ${u}`];
  out.push(t(twa < 90 ? 'polar.vmg.up' : twa > 90 ? 'polar.vmg.down' : 'polar.vmg', { v: v(Math.abs(vmg)), unit: u }));
  const factor = p.foil?.factor[twa] ?? 1;
  if (factor > 1) out.push(t('polar.foils', { factor: factor.toFixed(3) }));
  if (!chosen && p.envelope.clamped[twa]) out.push(t('polar.clamped'));
  if (chosen) out.push(t('polar.chosen', { sail: chosen.label }));
  out.push(t('polar.top', { v: v(p.top.speed), twa: p.top.twa }));
  out.push(t('polar.up', { v: v(p.bestVmg.upwind.vmg), twa: p.bestVmg.upwind.twa }));
  out.push(t('polar.down', { v: v(p.bestVmg.downwind.vmg), twa: p.bestVmg.downwind.twa }));
  const show = chosen ?? p.sails.find((s) => s.id === p.envelope.sails[twa]);
  if (autosail && show && show.keep.length) out.push(t('polar.keeps', { sail: show.label, bands: bandsText(show.keep) }));
  if (chosen && !inBands(chosen.keep, twa)) {
    const best = label(p, p.envelope.sails[twa]);
    let s = t('polar.slower', { sail: chosen.label, pct: tolerancePct(p.autoSailChangeTolerance), best });
    if (inBands(chosen.bad, twa)) s += t('polar.flagged', { pct: tolerancePct(p.badSailTolerance) });
    s += t(autosail ? 'polar.autosail.changes' : 'polar.alarm.rings');
    out.push(s);
  }
  return out;
}
