// The lab host in the page: one runtime, its plug-ins loaded when the frame first renders, the
// page's state handed on at each change, the toolbar's group of tools, the plug-ins' dialogs and
// their list in the settings dialog.
import { useEffect, useRef } from 'react';
import { page, resolvedTheme, type PageState } from '../state/page';
import { useSelector } from '../state/store';
import { t } from '../state/messages';
import { displayTime, setTime } from '../state/clock';
import { shownRun } from '../state/runs';
import { answers } from '../route/search/controller';
import { findRace, racesOf } from '../races/race';
import { HOST_VERSION, LabRuntime, type HostState, type LabDialog, type LabStore, type PluginState } from './host';

export const lab = new LabRuntime({
  fetch: (url, init) => fetch(url, init),
  importModule: (url) => import(/* @vite-ignore */ url) as Promise<{ default?: unknown }>,
  console,
  setTime: (ms) => setTime(ms),
  // In the capture phase, so that a shortcut keeps its key from the page's own handler.
  addKeyListener: (fn) => window.addEventListener('keydown', fn, true),
});

const useLab = <T,>(select: (s: LabStore) => T) => useSelector(lab.store, select);

// The host state from the page's, its parts kept by identity while they do not change.
let boatMemo: { key: string; value: object } | null = null;
let raceMemo: { id: string; name: string } | null = null;
let routeMemo: { key: unknown[]; value: HostState['openRoute'] } | null = null;

export function hostState(s: PageState): HostState {
  const b = s.setup;
  const key = `${b.boat}|${b.opt}|${b.sail}|${b.tack}|${b.stamina}`;
  if (boatMemo?.key !== key) boatMemo = { key, value: { boat: b.boat, opt: b.opt, sail: b.sail, tack: b.tack, stamina: b.stamina } };
  const race = findRace(racesOf(s.races), s.setup.race);
  if (!race) raceMemo = null;
  else if (raceMemo?.id !== race.id || raceMemo.name !== race.name) raceMemo = { id: race.id, name: race.name };
  const rec = s.routing.open ? (s.routing.routes.find((r) => r.id === s.routing.open) ?? null) : null;
  const answer = rec ? (answers.get(rec.id) ?? null) : null;
  const rkey = rec ? [rec, answer] : [];
  if (!rec) routeMemo = null;
  else if (!routeMemo || routeMemo.key[0] !== rkey[0] || routeMemo.key[1] !== rkey[1]) {
    routeMemo = { key: rkey, value: { id: rec.id, serverId: (answer as { id?: string } | null)?.id ?? null, request: rec.setup, response: answer, model: rec.model, cycle: rec.cycle } };
  }
  return {
    race: raceMemo,
    boat: boatMemo.value,
    routes: s.routing.routes,
    openRoute: routeMemo?.value ?? null,
    boatOptions: (rec?.setup as { opt?: string } | undefined)?.opt ?? b.opt,
    time: new Date(displayTime(s)).toISOString(),
    theme: resolvedTheme(s),
    units: s.view.units,
    model: s.view.model,
    cycle: shownRun(s.runs)?.cycle ?? null,
    mode: s.mode === 'vr' ? 'vr' : 'weather',
  };
}

let started = false;
// Once, at the frame's first render: the plug-ins loaded, and the page's state handed on.
export function startLab(): void {
  if (started) return;
  started = true;
  void lab.load();
  lab.setState(hostState(page.getState()));
  page.subscribe(() => lab.setState(hostState(page.getState())));
}

export function LabTools() {
  const tools = useLab((s) => s.tools);
  useEffect(startLab, []);
  if (tools.length === 0) return null;
  return (
    <span className="group lab" role="group" aria-label="lab plugins">
      {tools.map((x) => (
        <button type="button" key={x.key} className="tb lab-tool" title={x.shortcut ? `${x.title}, from the lab plugin ${x.plugin} (${x.shortcut})` : `${x.title}, from the lab plugin ${x.plugin}`} onClick={x.onClick}>
          <span className="lab-icon" dangerouslySetInnerHTML={{ __html: x.icon }} />
          <span className="flask">⚗</span>
        </button>
      ))}
    </span>
  );
}

function DialogPanel({ d, top }: { d: LabDialog; top: boolean }) {
  const body = useRef<HTMLDivElement>(null);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => (body.current ? lab.renderDialog(d, body.current) : undefined), [d]);
  useEffect(() => {
    if (!top) return;
    // The topmost dialog takes the keys: presses outside it never reach the page, Escape closes it.
    const key = (e: KeyboardEvent) => {
      const inside = root.current?.contains(e.target as Node) ?? false;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopImmediatePropagation();
        lab.closeDialog(d.id);
      } else if (!inside) e.stopImmediatePropagation();
    };
    window.addEventListener('keydown', key, true);
    return () => window.removeEventListener('keydown', key, true);
  }, [top, d]);
  return (
    <div className="backdrop lab-backdrop" onMouseDown={(e) => e.target === e.currentTarget && lab.closeDialog(d.id)}>
      <div ref={root} className="dialog lab-dialog" role="dialog" aria-modal="true" aria-label={d.title} onKeyDown={(e) => e.stopPropagation()}>
        <div className="dialog-head">
          <h2>{d.title}</h2>
          <span className="flask" title={d.plugin}>
            ⚗ {d.plugin}
          </span>
          <button type="button" className="tb" aria-label="×" onClick={() => lab.closeDialog(d.id)}>
            ×
          </button>
        </div>
        <div className="dialog-body" ref={body} />
      </div>
    </div>
  );
}

export function LabDialogs() {
  const dialogs = useLab((s) => s.dialogs);
  return (
    <>
      {dialogs.map((d, i) => (
        <DialogPanel key={d.id} d={d} top={i === dialogs.length - 1} />
      ))}
    </>
  );
}

export function stateText(state: PluginState): string {
  switch (state.kind) {
    case 'loading':
      return t('lab.state.loading');
    case 'loaded':
      return t('lab.state.loaded');
    case 'host':
      return t('lab.state.host', { wanted: state.wanted ?? '?', host: HOST_VERSION });
    default:
      return t('lab.state.failed', { message: state.message });
  }
}

export function LabList() {
  const plugins = useLab((s) => s.plugins);
  const tools = useLab((s) => s.tools);
  if (!plugins || plugins.length === 0) return null;
  return (
    <div className="lab-list">
      <span className="label">{t('lab.title')}</span>
      <ul>
        {plugins.map((p) => (
          <li key={p.name}>
            <strong>{p.title}</strong> <span className="muted">{[p.name, p.version].filter(Boolean).join(' ')}</span> · {stateText(p.state)}
            {tools
              .filter((x) => x.plugin === p.name && x.shortcut)
              .map((x) => (
                <span key={x.key} className="muted">
                  {' '}
                  · {x.title} ({x.shortcut})
                </span>
              ))}
          </li>
        ))}
      </ul>
      <p className="muted">{t('lab.note')}</p>
    </div>
  );
}
