// The forecast bar under the toolbar, and the dock at the bottom left: the downloads strip, the
// note line, and the map's information.
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { openDialog } from '../state/control';
import { Bar } from '../ui/widgets';
import { dockParts } from '../state/registries';
import { forecastBar, stripLines } from './downloads';

export function ForecastBarView() {
  const runs = usePage((s) => s.runs);
  const status = usePage((s) => s.fetchStatus);
  const bar = forecastBar(runs, status);
  if (!bar) return null;
  return (
    <button type="button" className="forecast-bar" onClick={() => openDialog('downloads')} title={t('forecast.title')}>
      <span>
        {bar.model} {bar.cycle} · {bar.text}
      </span>
      <Bar share={bar.share} />
    </button>
  );
}

export function Strip() {
  const runs = usePage((s) => s.runs);
  const status = usePage((s) => s.fetchStatus);
  // Rates move with each status, not only with the minute clock.
  const now = usePage((s) => Math.max(s.clock, s.fetchStatusAt));
  const mode = usePage((s) => s.mode);
  const zone = usePage((s) => s.view.units.time);
  const lines = stripLines({ runs, status, now, gameMode: mode === 'vr', zone });
  if (lines.length === 0) return null;
  return (
    <div className="strip">
      {lines.map((l, i) => (
        <div key={i} className={`strip-line ${l.kind}`}>
          <span>{l.text}</span>
          {l.share !== null && <Bar share={l.share} />}
        </div>
      ))}
      <button type="button" className="link" onClick={() => openDialog('downloads')}>
        {t('strip.all')} ›
      </button>
    </div>
  );
}

export function Notes() {
  const notes = usePage((s) => s.notes);
  const app = usePage((s) => s.app);
  const entries = Object.entries(notes);
  const taken = app && app.port !== app.wantedPort;
  if (entries.length === 0 && !taken) return null;
  return (
    <div className="notes" role="status">
      {taken && <div className="note">{t('note.portTaken', { wanted: app.wantedPort, port: app.port })}</div>}
      {entries.map(([k, v]) => (
        <div key={k} className="note">
          {v}
        </div>
      ))}
    </div>
  );
}

export function Dock() {
  return (
    <div className="dock">
      <Strip />
      <Notes />
      {dockParts.map((Part, i) => (
        <Part key={i} />
      ))}
    </div>
  );
}
