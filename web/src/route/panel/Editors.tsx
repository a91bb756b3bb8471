// The router tab's editors: the steps (presets and the custom tiers), the departure, the night and
// the via chips with the aim buttons.
import { useEffect, useRef, useState } from 'react';
import './planning.css';
import { setSetup, usePage } from '../../state/page';
import { t } from '../../state/messages';
import { Toggle } from '../../ui/widgets';
import { formatPosition } from '../../state/units';
import { formatEditable, parseTypedTime } from '../../state/time';
import { NIGHT_START, STEP_MINUTES, STEP_PRESETS, type Night } from '../../state/setup';
import { MAX_TIERS, STEP_BUTTONS, addTier, chooseCustom, editorSteps, isStepButton, keepCustom, leaveCustom, removeTier, rowsOf, type TierRow } from './steps';
import { currentAim, dropVia, onAim, startAim, stopAim, type Aim } from './waypoints';
import { setRefused, whileChecking } from '../search/refused';

const stepLabel = (m: number) => (m < 60 ? `${m} min` : `${m / 60} h`);

interface EditRow {
  step: number;
  until: string;
}

const editRows = (steps: string): EditRow[] => rowsOf(steps).map((r) => ({ step: r.step, until: r.until === null ? '' : String(r.until) }));
const tierRows = (rows: readonly EditRow[]): TierRow[] =>
  rows.map((r) => {
    const v = r.until.trim() === '' ? NaN : Number(r.until.replace(',', '.'));
    return { step: r.step, until: Number.isFinite(v) ? v : null };
  });

// The steps: the preset buttons and "custom" with its editor. `onProblem` hears the editor's
// problem (null when none), which holds the route button back while the search section is open.
export function StepsRow({ onProblem }: { onProblem: (p: string | null) => void }) {
  const steps = usePage((s) => s.setup.steps);
  const substep = usePage((s) => s.setup.substep);
  const [open, setOpen] = useState(!isStepButton(steps));
  const [rows, setRows] = useState<EditRow[]>(() => editRows(steps));
  const [problem, setProblem] = useState<string | null>(null);
  const custom = open || !isStepButton(steps);

  useEffect(() => onProblem(custom ? problem : null), [custom, problem, onProblem]);

  const edit = (next: EditRow[], sub = substep) => {
    setRows(next);
    const r = editorSteps(tierRows(next));
    if ('problem' in r) return setProblem(r.problem);
    setProblem(null);
    setSetup({ steps: r.steps, substep: sub });
    keepCustom({ steps: r.steps, substep: sub });
  };

  const choose = (key: string) => {
    setOpen(false);
    setProblem(null);
    setSetup({ steps: key, substep: 60 });
  };

  const toggleCustom = () => {
    if (custom) {
      setOpen(false);
      setProblem(null);
      setSetup(leaveCustom(steps));
      return;
    }
    const c = chooseCustom({ steps, substep });
    setSetup(c);
    setRows(editRows(c.steps));
    setProblem(null);
    setOpen(true);
  };

  return (
    <>
      <div className="row">
        <span className="label">{t('route.steps')}</span>
        <span className="controls">
          {STEP_BUTTONS.map((k) => (
            <Toggle key={k} on={!custom && steps === k} onClick={() => choose(k)}>
              {STEP_PRESETS[k].label}
            </Toggle>
          ))}
          <Toggle on={custom} onClick={toggleCustom}>
            {t('route.steps.custom')}
          </Toggle>
        </span>
      </div>
      {custom && (
        <div className="steps-editor">
          {rows.map((r, i) => (
            <div className="tier" key={i}>
              <label>
                {t('route.steps.every')}{' '}
                <select aria-label={`${t('route.steps.every')} ${i + 1}`} value={r.step} onChange={(e) => edit(rows.map((x, k) => (k === i ? { ...x, step: Number(e.target.value) } : x)))}>
                  {STEP_MINUTES.map((m) => (
                    <option key={m} value={m}>
                      {stepLabel(m)}
                    </option>
                  ))}
                </select>
              </label>
              {i < rows.length - 1 && (
                <>
                  <label>
                    {t('route.steps.until')}{' '}
                    <input
                      className="until"
                      aria-label={`${t('route.steps.until')} ${i + 1}`}
                      inputMode="decimal"
                      value={r.until}
                      onKeyDown={(e) => e.stopPropagation()}
                      onChange={(e) => edit(rows.map((x, k) => (k === i ? { ...x, until: e.target.value } : x)))}
                    />{' '}
                    {t('route.steps.hours')}
                  </label>
                  <button type="button" className="tb" title={t('route.steps.remove')} aria-label={t('route.steps.remove')} onClick={() => edit(removeTier(rows, i))}>
                    ×
                  </button>
                </>
              )}
            </div>
          ))}
          {rows.length < MAX_TIERS && (
            <button type="button" className="tb" onClick={() => edit(addTier(tierRows(rows)).map((x) => ({ step: x.step, until: x.until === null ? '' : String(x.until) })))}>
              {t('route.steps.addTier')}
            </button>
          )}
          <div className="row">
            <span className="label">{t('route.steps.pieces')}</span>
            <span className="controls">
              {([60, 20] as const).map((m) => (
                <Toggle key={m} on={substep === m} onClick={() => edit(rows, m)}>
                  {stepLabel(m)}
                </Toggle>
              ))}
            </span>
          </div>
          {problem && <div className="error steps-problem">{problem}</div>}
        </div>
      )}
    </>
  );
}

// A field that takes its text on Enter or on leaving it, and shows its refusal (in red, the problem
// in its title) while it holds the refused text; Escape gives the shown value back. A refusal holds
// the route back (route/search/refused.ts) until the field is mended, given back, or its value
// changes from elsewhere (the map's aim, a race picked). `take` answers the problem, or null when
// it took the text, or a promise of that when its answer has to wait (the land test's index).
export function TakingField({ className, label, shown, placeholder, disabled, take, onFocus }: { className: string; label: string; shown: string; placeholder?: string; disabled?: boolean; take: (text: string) => string | null | Promise<string | null>; onFocus?: () => void }) {
  // the text typed (null: the shown value) and its refusal
  const [entry, setEntry] = useState<{ text: string | null; bad: string | null }>({ text: null, bad: null });
  const [was, setWas] = useState(shown);
  // the text an answer that had to wait is for, as the handlers last left it
  const typed = useRef<string | null>(null);
  if (was !== shown) {
    setWas(shown);
    setEntry({ text: null, bad: null });
  }
  useEffect(() => {
    typed.current = null;
  }, [shown]);
  const { text, bad } = entry;
  useEffect(() => {
    setRefused(label, bad);
    return () => setRefused(label, null);
  }, [label, bad]);
  const done = () => {
    if (text === null) return;
    const settle = (problem: string | null) => {
      // an answer for a text since typed over, given back or replaced is dropped
      if (typed.current !== text) return;
      // at once, for a route asked for while it was awaited (route/search/refused.ts)
      setRefused(label, problem);
      if (problem === null) typed.current = null;
      setEntry({ text: problem === null ? null : text, bad: problem });
    };
    const problem = take(text);
    if (problem instanceof Promise) whileChecking(problem.then(settle));
    else settle(problem);
  };
  return (
    <input
      className={`${className}${bad ? ' bad' : ''}`}
      aria-label={label}
      aria-invalid={bad ? true : undefined}
      title={bad ?? undefined}
      placeholder={placeholder}
      disabled={disabled}
      value={text ?? shown}
      onChange={(e) => {
        typed.current = e.target.value;
        setEntry({ text: e.target.value, bad });
      }}
      onFocus={onFocus}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') done();
        if (e.key === 'Escape') {
          typed.current = null;
          setEntry({ text: null, bad: null });
        }
      }}
      onBlur={done}
    />
  );
}

// The departure: typed in the page's zone, or now.
export function DepartureField({ locked }: { locked?: boolean }) {
  const dep = usePage((s) => s.setup.dep);
  const zone = usePage((s) => s.view.units.time);
  const take = (text: string) => {
    if (text.trim() === '') {
      setSetup({ dep: null });
      return null;
    }
    const v = parseTypedTime(text, zone, dep ?? Date.now());
    if (v === null) return t('toolbar.time.bad');
    setSetup({ dep: v });
    return null;
  };
  return (
    <>
      <TakingField className="when" label={t('route.departure')} placeholder={t('route.now')} disabled={locked} shown={dep === null ? '' : formatEditable(dep, zone)} take={take} />
      {dep !== null && !locked && (
        <button type="button" className="tb" onClick={() => setSetup({ dep: null })}>
          {t('route.now')}
        </button>
      )}
    </>
  );
}

const clock = (m: number) => `${String(Math.floor(m / 60)).padStart(2, '0')}:${String(m % 60).padStart(2, '0')}`;
const minutesOf = (text: string) => {
  const m = /^(\d{1,2}):(\d{2})$/.exec(text);
  return m && +m[1] < 24 && +m[2] < 60 ? +m[1] * 60 + +m[2] : null;
};

// The night: off, or its hours and the orders allowed in them.
export function NightRow() {
  const night = usePage((s) => s.setup.night);
  const set = (change: Partial<Night>) => setSetup({ night: { ...(night ?? NIGHT_START), ...change } });
  return (
    <div className="row">
      <span className="label">{t('route.night')}</span>
      <span className="controls night">
        <Toggle on={night !== null} onClick={() => setSetup({ night: night ? null : NIGHT_START })}>
          {night ? t('route.on') : t('route.off')}
        </Toggle>
        {night && (
          <>
            <label>
              {t('route.night.from')}{' '}
              <input type="time" aria-label={t('route.night.from')} value={clock(night.from)} onKeyDown={(e) => e.stopPropagation()} onChange={(e) => minutesOf(e.target.value) !== null && set({ from: minutesOf(e.target.value)! })} />
            </label>
            <label>
              {t('route.night.to')}{' '}
              <input type="time" aria-label={t('route.night.to')} value={clock(night.to)} onKeyDown={(e) => e.stopPropagation()} onChange={(e) => minutesOf(e.target.value) !== null && set({ to: minutesOf(e.target.value)! })} />
            </label>
            <label>
              {t('route.night.orders')}{' '}
              <select aria-label={t('route.night.orders')} value={String(night.orders)} onChange={(e) => set({ orders: e.target.value === 'any' ? 'any' : Number(e.target.value) })}>
                {Array.from({ length: 16 }, (_, i) => (
                  <option key={i} value={i}>
                    {i}
                  </option>
                ))}
                <option value="any">{t('route.night.any')}</option>
              </select>
            </label>
          </>
        )}
      </span>
    </div>
  );
}

function useAim(): Aim | null {
  const [aim, setAim] = useState(currentAim());
  useEffect(() => onAim(setAim), []);
  return aim;
}

// The aim button of the start, the destination or a new waypoint: the next map click sets it.
export function AimButton({ kind, children }: { kind: Aim; children?: React.ReactNode }) {
  const aim = useAim();
  return (
    <Toggle on={aim === kind} title={t('route.aim')} onClick={() => (aim === kind ? stopAim() : startAim(kind))} className="aim">
      {children ?? '⌖'}
    </Toggle>
  );
}

// The vias in their order, gates named by group, each with its remove button.
export function ViaChips() {
  const via = usePage((s) => s.setup.via);
  const unit = usePage((s) => s.view.units.position);
  return (
    <div className="row">
      <span className="label">{t('route.via')}</span>
      <span className="controls via-chips">
        {via.map((v, i) => (
          <span key={`${i}-${v.lat}-${v.lon}`} className={`chip${v.passed ? ' passed' : ''}`} title={v.passed ? t('route.via.passed') : undefined}>
            {v.gate !== undefined ? t('route.via.gate', { group: v.gate }) : formatPosition(v, unit)}
            <button type="button" aria-label={`${t('route.via.remove')} ${i + 1}`} onClick={() => dropVia(i)}>
              ×
            </button>
          </span>
        ))}
        <AimButton kind="via">{t('route.via.add')}</AimButton>
      </span>
    </div>
  );
}
