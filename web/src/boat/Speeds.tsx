// The side panel's "speeds" tab: the boat's table of speeds by TWA (rows) and TWS (columns).
import { useEffect, useRef, useState } from 'react';
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { writeRaw } from '../state/storage';
import { SAILS } from '../state/setup';
import { convertSpeed, formatNumber, UNIT_LABELS, type Units } from '../state/units';
import { Toggle } from '../ui/widgets';
import { messageOf } from '../api/http';
import { pinTws, setChartTwa, setFollow, useChartPoint } from './chart';
import { polarLetters } from './polar';
import { CELL, cellPaths, speedTexts, evenColumns, nearest, RAMP, rampStep, readHeat, speedTable, tableSails, twsTicks, type HeatView, type SpeedTable } from './speeds';

const colour = (id: number) => SAILS[id - 1]?.colour ?? '#888';
const ML = 22;
const MT = 12;

export interface Mark {
  row: number;
  col: number;
}

// The table as drawn cells: by best sail or on the speed ramp (with the speeds written on).
export function SpeedsDrawing({ table, view, mark }: { table: SpeedTable; view: 'sail' | 'speed'; mark: Mark | null }) {
  const w = ML + table.tws.length * CELL.w;
  const h = MT + table.twa.length * CELL.h;
  const paths = view === 'sail' ? cellPaths(table, (i, j) => table.sail[i][j], ML, MT) : cellPaths(table, (i, j) => rampStep(table.speed[i][j], table.max), ML, MT);
  return (
    <g>
      {[...paths].map(([k, d]) => (
        <path key={k} d={d} fill={view === 'sail' ? colour(k) : RAMP[k]} />
      ))}
      {view === 'speed' &&
        speedTexts(table, ML, MT).map((r, i) => (
          <text key={i} className="speeds-cell" x={r.x} y={r.y} fill={r.fill}>
            {r.text}
          </text>
        ))}
      {table.twa.map((a, i) =>
        a % 30 === 0 ? (
          <text key={a} className="speeds-axis" x={ML - 2} y={MT + (i + 0.75) * CELL.h} textAnchor="end">
            {a}°
          </text>
        ) : null,
      )}
      {mark && <rect className="speeds-mark" x={ML + mark.col * CELL.w} y={MT + mark.row * CELL.h} width={CELL.w} height={CELL.h} />}
      <rect className="speeds-frame" x={ML} y={MT} width={w - ML} height={h - MT} />
    </g>
  );
}

// The "table" view: the numbers, even wind speeds only, each cell stroked in its best sail's colour.
export function SpeedsNumbers({ table, unit, mark }: { table: SpeedTable; unit: Units['speed']; mark: Mark | null }) {
  const cols = evenColumns(table.tws);
  const u = UNIT_LABELS.speed[unit];
  return (
    <table className="speeds-table">
      <thead>
        <tr>
          <th>{t('speeds.corner', { unit: u })}</th>
          {cols.map((j) => (
            <th key={j}>{formatNumber(convertSpeed(table.tws[j], unit), unit === 'kt' ? 0 : 1)}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {table.twa.map((a, i) => (
          <tr key={a}>
            <th>{a}°</th>
            {cols.map((j) => (
              <td key={j} className={mark && mark.row === i && mark.col === j ? 'mark' : undefined} style={{ borderColor: colour(table.sail[i][j]) }}>
                {formatNumber(convertSpeed(table.speed[i][j], unit), 1)}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </table>
  );
}

export function Speeds() {
  const boat = usePage((s) => s.setup.boat);
  const letters = polarLetters(usePage((s) => s.setup.opt));
  const unit = usePage((s) => s.view.units.speed);
  const point = useChartPoint();
  const [view, setViewState] = useState<HeatView>(readHeat);
  const [got, setGot] = useState<{ key: string; table?: SpeedTable; error?: string } | null>(null);
  const [hover, setHover] = useState<Mark | null>(null);
  const svg = useRef<SVGSVGElement | null>(null);
  const key = `${boat}\n${letters}`;
  useEffect(() => {
    let live = true;
    speedTable(boat, letters).then(
      (table) => live && setGot({ key, table }),
      (e: unknown) => live && setGot({ key, error: messageOf(e) }),
    );
    return () => {
      live = false;
    };
  }, [boat, letters, key]);
  const choose = (v: HeatView) => {
    setViewState(v);
    writeRaw('zel.polar.heat', v);
  };
  const u = UNIT_LABELS.speed[unit];
  const table = got?.key === key ? got.table : undefined;
  const mark = table ? { row: nearest(table.twa, point.twa), col: nearest(table.tws, point.tws) } : null;
  const cellAt = (e: { clientX: number; clientY: number }): Mark | null => {
    const el = svg.current;
    if (!el || !table) return null;
    const box = el.getBoundingClientRect();
    const vb = el.viewBox.baseVal;
    const x = ((e.clientX - box.left) / box.width) * vb.width - ML;
    const y = ((e.clientY - box.top) / box.height) * vb.height - MT;
    const col = Math.floor(x / CELL.w);
    const row = Math.floor(y / CELL.h);
    return row >= 0 && col >= 0 && row < table.twa.length && col < table.tws.length ? { row, col } : null;
  };
  const hoverText = (m: Mark) => {
    if (!table) return '';
    const own = mark && m.row === mark.row && m.col === mark.col ? (point.following ? t('speeds.boat') : t('speeds.point')) : '';
    const sail = SAILS[table.sail[m.row][m.col] - 1]?.label ?? String(table.sail[m.row][m.col]);
    return `${table.twa[m.row]}° · ${formatNumber(convertSpeed(table.tws[m.col], unit), 1)} ${u}: ${formatNumber(convertSpeed(table.speed[m.row][m.col], unit), 1)} ${u}, ${sail}${own}`;
  };
  return (
    <div className="speeds">
      <div className="speeds-views">
        {(['sail', 'speed', 'table'] as const).map((v) => (
          <Toggle key={v} on={view === v} onClick={() => choose(v)}>
            {t(`speeds.view.${v}`)}
          </Toggle>
        ))}
      </div>
      {!got || got.key !== key ? <div className="muted">{t('speeds.loading')}</div> : null}
      {got?.key === key && got.error && <div className="error">{got.error}</div>}
      {table && view === 'table' && (
        <>
          <SpeedsNumbers table={table} unit={unit} mark={mark} />
          <div className="muted">{t('speeds.note', { step: formatNumber(convertSpeed(table.tws[1] - table.tws[0] || 1, unit), unit === 'kt' ? 0 : 1), unit: u })}</div>
        </>
      )}
      {table && view !== 'table' && (
        <svg
          ref={svg}
          className="speeds-chart"
          viewBox={`0 0 ${ML + table.tws.length * CELL.w + 2} ${MT + table.twa.length * CELL.h + 2}`}
          onPointerMove={(e) => setHover(cellAt(e))}
          onPointerLeave={() => setHover(null)}
          onClick={(e) => {
            const m = cellAt(e);
            if (!m || point.following) return;
            setFollow(false);
            setChartTwa(table.twa[m.row]);
            pinTws(table.tws[m.col]);
          }}
        >
          {twsTicks(table.tws[table.tws.length - 1], unit).map((tick) => (
            <text key={tick.label} className="speeds-axis" x={ML + (tick.kt / (table.tws[1] - table.tws[0] || 1) + 0.5) * CELL.w} y={MT - 3} textAnchor="middle">
              {tick.label}
            </text>
          ))}
          <SpeedsDrawing table={table} view={view} mark={mark} />
          {hover && <title>{hoverText(hover)}</title>}
        </svg>
      )}
      {table && <div className="speeds-hover">{hover ? hoverText(hover) : '\u00a0'}</div>}
      {table && (
        <ul className="speeds-sails">
          {tableSails(table).map((id) => (
            <li key={id}>
              <span className="swatch" style={{ background: colour(id) }} /> {SAILS[id - 1]?.label ?? id}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
