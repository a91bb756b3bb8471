// The readout in the dock: the weather at one place and the displayed time, the compared model's
// and the game's wind there, and the chosen boat's speeds.
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { writeBool } from '../state/storage';
import { useSelector } from '../state/store';
import { formatBearing, formatPosition, formatPressure, formatSpeed, formatTemp } from '../state/units';
import { cycleDay, formatClock, type Zone } from '../state/time';
import { sailByNumber } from '../state/setup';
import { Bar } from '../ui/widgets';
import type { WindReadout } from '../api/types';
import { readout, type ReadoutState } from './state';
import { rainText, skyIcon, skyOf } from './sky';
import { isNight } from './sun';
import { runAhead, signed, windDifference, type RunAhead } from './wind';
import { readsBoat } from './request';

const secs = (s: number) => `${Math.round(s)} s`;
const SOURCE_ICON = { boat: '⛵', buoy: '⚓', pointer: '⌖' } as const;
const cycleLabel = (at: string | number) => cycleDay(typeof at === 'number' ? at : Date.parse(at));

function fold(key: 'collapsed' | 'wind' | 'boat', on: boolean) {
  writeBool(`zel.readout.${key}`, on);
  readout.update((r) => ({ folds: { ...r.folds, [key]: on } }));
}

// The run read: "{cycle} +{lead} h", the game's last segment, or the blend of two runs.
function runText(w: WindReadout): { text: string; share: number | null } {
  if (w.blend) return { text: `${cycleLabel(w.blend.from)} → ${cycleLabel(w.blend.to)} ${Math.round(w.blend.share * 100)} %`, share: w.blend.share };
  const seg = w.run?.segments?.[w.run.segments.length - 1];
  if (seg) return { text: cycleLabel(seg.cycle), share: null };
  return { text: `${cycleLabel(w.cycle)} +${w.leadHours.toFixed(2)} h`, share: null };
}

export function Readout() {
  const r = useSelector(readout, (x) => x);
  const units = usePage((s) => s.view.units);
  const boatName = usePage((s) => s.boats?.boats.find((b) => b.id === s.setup.boat)?.name ?? s.setup.boat);
  // Before any place is read the panel keeps its frame, one line folded, its parts unfolded:
  // growing under the pointer as it first enters the map would take the pointer off the map, and
  // the map's hovers with it.
  if (!r.source || r.lat === null || r.lon === null)
    return (
      <div className="readout idle">
        <div className="readout-head">
          <span className="readout-icon">{SOURCE_ICON.pointer}</span>
          <span className="readout-place">{t('readout.idle')}</span>
        </div>
        {!r.folds.collapsed && <ReadoutBody r={r} boatName={boatName} />}
      </div>
    );
  const speed = (kt: number) => formatSpeed(kt, units.speed);
  const w = r.wind;
  const state = r.error ?? r.note ?? (r.reading && !w ? '…' : null);
  const head = w && !r.error && !r.note ? `${speed(w.speedKt)} ${t('readout.from', { direction: formatBearing(w.direction) })}` : state;
  return (
    <div className={`readout${r.reading ? ' reading' : ''}`}>
      <button type="button" className="readout-head" aria-expanded={!r.folds.collapsed} title={t(`readout.source.${r.source}`)} onClick={() => fold('collapsed', !r.folds.collapsed)}>
        <span className="readout-icon">{SOURCE_ICON[r.source]}</span>
        <span className="readout-place">{formatPosition({ lat: r.lat, lon: r.lon }, units.position)}</span>
        <span className={`readout-wind${r.error ? ' error' : ''}`}>{head}</span>
      </button>
      {!r.folds.collapsed && <ReadoutBody r={r} boatName={boatName} />}
    </div>
  );
}

// The mark's text: the run read, the game's own, and when the game's wind blends the run in.
function aheadTitle(a: RunAhead, zone: Zone): string {
  const cycle = cycleLabel(a.cycle);
  const read = a.blend ? t('readout.ahead.blend', { from: cycleLabel(a.blend.from), cycle, share: Math.round(a.blend.share * 100) }) : cycle;
  return t('readout.ahead', { read, game: cycleLabel(a.game), cycle, start: formatClock(a.start, zone), end: formatClock(a.end, zone) });
}

const DASH = '—';

function Rows({ rows }: { rows: [string, React.ReactNode][] }) {
  return (
    <table className="readout-table">
      <tbody>
        {rows.map(([k, v]) => (
          <tr key={k}>
            <th>{k}</th>
            <td>{v}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

// The body's parts; until the first reading lands each part stands with dashes in its place, so
// the reading fills the frame instead of growing it (the boat's part likewise until its speeds).
function ReadoutBody({ r, boatName }: { r: ReadoutState; boatName: string }) {
  const units = usePage((s) => s.view.units);
  const mode = usePage((s) => s.mode);
  const runs = usePage((s) => s.runs);
  const comparing = usePage((s) => !!s.view.cmp && s.view.cmp !== s.view.model);
  const boatRead = usePage(readsBoat);
  const speed = (kt: number) => formatSpeed(kt, units.speed);
  const w = r.wind;
  const frame = !w && !r.error && !r.note;
  const lines: React.ReactNode[] = [];
  if (r.cmp && w) {
    const c = r.cmp;
    lines.push(
      <div key="cmp" className="readout-cmp">
        <span>{r.name}: {t('readout.wind', { speed: speed(w.speedKt), direction: formatBearing(w.direction) })}</span>
        <span>{c.name}: {c.wind ? t('readout.wind', { speed: speed(c.wind.speedKt), direction: formatBearing(c.wind.direction) }) : (c.note ?? `${c.error ?? '…'}`)}</span>
      </div>,
    );
  } else if (frame && comparing)
    lines.push(
      <div key="cmp" className="readout-cmp">
        <span>…</span>
        <span>…</span>
      </div>,
    );
  if (r.game) {
    const diff = w ? windDifference(w, r.game) : null;
    lines.push(
      <div key="game" className="readout-game">
        <span className="label">{t('readout.game')}</span> {t('readout.wind', { speed: speed(r.game.tws), direction: formatBearing(r.game.twd) })}
        {diff && ` ${t('readout.ours', { speed: `${signed(diff.speed, 1)}`, direction: `${signed(diff.direction, 0)}°` })}`}
      </div>,
    );
  }
  if (w) {
    const sky = skyOf(w.rainMmH, w.snow, w.cloudPct);
    const ahead = mode === 'vr' && w.model === 'gfs' && runs?.model === 'gfs' ? runAhead(w, { activeCycle: runs.gameActiveCycle, delayHours: runs.gameDelayHours, blendHours: runs.gameBlendHours }) : null;
    const parts = [
      sky && `${skyIcon(sky, isNight(r.lat ?? 0, r.lon ?? 0, Date.parse(w.time)))} ${t(`sky.${sky}`)}`,
      w.tempC !== null && formatTemp(w.tempC, units.temp),
      w.cloudPct !== null && `${Math.round(w.cloudPct)} %`,
      w.rainMmH !== null && rainText(w.rainMmH, w.snow, t),
      w.mslHpa !== null && formatPressure(w.mslHpa, units.pressure),
    ].filter(Boolean);
    const mark = ahead ? aheadTitle(ahead, units.time) : null;
    if (parts.length || mark)
      lines.push(
        <div key="weather" className="readout-weather">
          {parts.join(' · ')}
          {mark && (
            <span className="readout-ahead" title={mark}>
              {t('readout.ahead.mark')}
            </span>
          )}
        </div>,
      );
  } else if (frame)
    lines.push(
      <div key="weather" className="readout-weather">
        …
      </div>,
    );
  if (w || frame) {
    const run = w && runText(w);
    const rows: [string, React.ReactNode][] = w
      ? [
          [t('readout.speed'), `${speed(w.speedKt)} ${t('readout.from', { direction: formatBearing(w.direction) })}`],
          ...(w.u !== undefined && w.v !== undefined ? [['u, v', `${w.u.toFixed(1)}, ${w.v.toFixed(1)} m/s`] as [string, string]] : []),
          ['MSLP', w.mslHpa === null ? DASH : formatPressure(w.mslHpa, units.pressure)],
          [t('readout.clouds'), w.cloudPct === null ? DASH : `${Math.round(w.cloudPct)} %`],
          [t('readout.rainLabel'), w.rainMmH === null ? DASH : rainText(w.rainMmH, w.snow, t)],
          [t('readout.air'), w.tempC === null ? DASH : formatTemp(w.tempC, units.temp)],
          [t('readout.run'), <>{r.name} {run!.text}{run!.share !== null && <Bar share={run!.share} />}</>],
        ]
      : [t('readout.speed'), 'u, v', 'MSLP', t('readout.clouds'), t('readout.rainLabel'), t('readout.air'), t('readout.run')].map((k) => [k, DASH]);
    lines.push(
      <div key="wind" className="readout-part">
        <button type="button" className="link" aria-expanded={r.folds.wind} onClick={() => fold('wind', !r.folds.wind)}>
          {r.folds.wind ? '▾' : '▸'} {t('readout.section.wind')}
        </button>
        {r.folds.wind && <Rows rows={rows} />}
      </div>,
    );
  }
  if (r.boat || r.boatError || (boatRead && (w || frame))) {
    const b = r.boat;
    const sail = (n: number) => sailByNumber(n).label;
    const rows: [string, React.ReactNode][] = b
      ? [
          [t('readout.top'), `${t('readout.at', { speed: speed(b.top.speed), twa: Math.round(b.top.twa) })} ${sail(b.top.sail)}${b.top.clamped ? t('readout.max') : ''}`],
          [t('readout.vmgUp'), `${t('readout.at', { speed: speed(b.bestVmg.upwind.vmg), twa: Math.round(b.bestVmg.upwind.twa) })} ${sail(b.bestVmg.upwind.sail)}`],
          [t('readout.vmgDown'), `${t('readout.at', { speed: speed(b.bestVmg.downwind.vmg), twa: Math.round(b.bestVmg.downwind.twa) })} ${sail(b.bestVmg.downwind.sail)}`],
          [t('readout.penalties'), `${t('readout.penaltyLine', { tack: secs(b.penalties.tack.seconds), gybe: secs(b.penalties.gybe.seconds), sail: secs(b.penalties.sailChange.seconds) })}${b.stamina !== undefined ? t('readout.stamina', { n: Math.round(b.stamina) }) : ''}`],
        ]
      : [t('readout.top'), t('readout.vmgUp'), t('readout.vmgDown'), t('readout.penalties')].map((k) => [k, DASH]);
    lines.push(
      <div key="boat" className={`readout-part${r.boatStale ? ' stale' : ''}`}>
        <button type="button" className="link" aria-expanded={r.folds.boat} onClick={() => fold('boat', !r.folds.boat)}>
          {r.folds.boat ? '▾' : '▸'} {w ? t('readout.boat', { boat: b?.name ?? boatName, speed: speed(w.speedKt) }) : (b?.name ?? boatName)}
          {b?.legacy ? t('readout.legacy') : ''}
        </button>
        {r.boatError && <div className="error">{t('readout.boatError', { error: r.boatError })}</div>}
        {r.folds.boat && (b || !r.boatError) && <Rows rows={rows} />}
      </div>,
    );
  }
  return <div className="readout-body">{lines}</div>;
}
