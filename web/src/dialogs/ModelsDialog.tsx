// The weather models dialog: each model's grid, runs, forecast, when a run is out, its fields and
// what of it is here.
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { Dialog } from '../ui/Dialog';
import { forecastLines, gridText, hereLines, outLines, runsText } from './logic';

export function ModelsDialog() {
  const runs = usePage((s) => s.runs);
  const shown = usePage((s) => s.view.model);
  const now = usePage((s) => s.clock);
  const zone = usePage((s) => s.view.units.time);
  const lines = (xs: string[]) => xs.map((x, i) => <div key={i}>{x}</div>);
  return (
    <Dialog title={t('models.title')} wide>
      <table className="models">
        <thead>
          <tr>
            <th>{t('models.col.model')}</th>
            <th>{t('models.col.grid')}</th>
            <th>{t('models.col.runs')}</th>
            <th>{t('models.col.forecast')}</th>
            <th>{t('models.col.out')}</th>
            <th>{t('models.col.fields')}</th>
            <th>{t('models.col.here')}</th>
          </tr>
        </thead>
        <tbody>
          {(runs?.models ?? []).map((m) => {
            const grid = gridText(m);
            const perDay = runsText(m);
            return (
              <tr key={m.id} data-model={m.id}>
                <td>
                  <b>{m.label}</b>
                  {m.id === shown && <span className="muted"> · {t('models.onMap')}</span>}
                  <div className="muted">{m.ai ? t('models.ai') : t('models.physics')}</div>
                </td>
                <td>
                  {grid.spacing && <div>{grid.spacing}</div>}
                  <div className="muted">{grid.area}</div>
                </td>
                <td>
                  <div>{perDay.perDay}</div>
                  {perDay.skipped && <div className="muted">{perDay.skipped}</div>}
                </td>
                <td>{lines(forecastLines(m))}</td>
                <td>{lines(outLines(m, now, zone))}</td>
                <td>{m.fields.map((f) => t(`fields.${f}`)).join(', ')}</td>
                <td>{lines(hereLines(m))}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <ul className="notes-list muted">
        <li>{t('models.notes')}</li>
        <li>{t('models.notes.grids')}</li>
        <li>{t('models.notes.kinds')}</li>
      </ul>
    </Dialog>
  );
}
