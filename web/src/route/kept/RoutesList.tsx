// The kept routes in the routes tab: scope, groups and the starred filter, a heading per race and
// per run, each row with its draw box, star, colour, start, span and name, and deleting behind a
// confirmation.
import { useState } from 'react';
import { usePage } from '../../state/page';
import { t } from '../../state/messages';
import { Toggle } from '../../ui/widgets';
import { formatDistance } from '../../state/units';
import { formatShown } from '../../state/time';
import { modelLabel } from '../../state/runs';
import { openRoute, setDrawn } from '../search/controller';
import { spanText } from '../search/live';
import { deleteQuestion, listGroups, listLines, SCOPES, type Scope } from './list';
import { deleteKept, listChoices, starKept } from './kept';
import type { RouteRecord } from '../../state/routing';

export function RoutesList() {
  const routes = usePage((s) => s.routing.routes);
  const drawn = usePage((s) => s.routing.drawn);
  const open = usePage((s) => s.routing.open);
  const race = usePage((s) => s.setup.race);
  const races = usePage((s) => s.races);
  const runs = usePage((s) => s.runs);
  const zone = usePage((s) => s.view.units.time);
  const dist = usePage((s) => s.view.units.distance);
  const [scope, setScope] = useState<Scope>(listChoices.scope);
  const [group, setGroup] = useState(listChoices.group);
  const [favorites, setFavorites] = useState(listChoices.favorites);
  const [asking, setAsking] = useState<RouteRecord[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  if (!routes.length) return <div className="muted">{t('routes.none')}</div>;
  const groups = listGroups(routes, scope, race);
  const raceName = (id: string) => races?.races.find((r) => r.id === id)?.name ?? id;
  const lines = listLines(routes, { scope, group, favorites, race, modelLabel: (id) => modelLabel(runs, id), raceName });
  const listed = lines.flatMap((l) => (l.kind === 'route' ? [l.record] : []));
  const describe = (r: RouteRecord) => `${formatShown(Date.parse(r.start), zone)}${r.name ? ` · ${r.name}` : ''}`;
  const span = (r: RouteRecord) =>
    r.status === 'arrived'
      ? spanText(r.hours)
      : t(r.status === 'stopped' ? 'routes.stoppedShort' : 'routes.short', { span: spanText(r.hours), dist: formatDistance(r.toGo ?? 0, dist) });

  return (
    <>
      <div className="list-bar">
        {SCOPES.map((k) => (
          <Toggle
            key={k}
            on={scope === k}
            onClick={() => {
              setScope(k);
              listChoices.setScope(k);
            }}
          >
            {t(`routes.scope.${k}`)}
          </Toggle>
        ))}
        {groups.length > 0 &&
          ['all', ...groups].map((g) => (
            <Toggle
              key={g}
              on={group === g || (g === 'all' && !groups.includes(group))}
              onClick={() => {
                setGroup(g);
                listChoices.setGroup(g);
              }}
            >
              {g === 'all' ? t('routes.group.all') : g === 'fleet' ? t('routes.group.fleet') : modelLabel(runs, g)}
            </Toggle>
          ))}
        <Toggle
          on={favorites}
          title={t('routes.favorites')}
          onClick={() => {
            setFavorites(!favorites);
            listChoices.setFavorites(!favorites);
          }}
        >
          ★
        </Toggle>
        {listed.length > 1 && (
          <button type="button" className="tb" onClick={() => setAsking(listed)}>
            {t('routes.deleteShown')}
          </button>
        )}
      </div>
      {asking && (
        <div className="confirm" role="alertdialog">
          {deleteQuestion(asking, describe).map((line, i) => (
            <div key={i}>{line}</div>
          ))}
          <div className="actions">
            <button
              type="button"
              className="tb danger"
              onClick={() => {
                const ids = asking.map((r) => r.id);
                setAsking(null);
                void deleteKept(ids).then(setError);
              }}
            >
              {t('routes.deleteYes')}
            </button>
            <button type="button" className="tb" onClick={() => setAsking(null)}>
              {t('routes.deleteNo')}
            </button>
          </div>
        </div>
      )}
      {error && <div className="error">{error}</div>}
      <table className="routes-list">
        <tbody>
          {lines.map((l, i) =>
            l.kind !== 'route' ? (
              <tr key={`h${i}`} className={`heading ${l.kind}`}>
                <td colSpan={7}>{l.text}</td>
              </tr>
            ) : (
              <tr key={l.record.id} className={l.record.id === open ? 'open' : ''} onClick={() => l.drawable && openRoute(l.record.id === open ? null : l.record.id)}>
                <td>
                  <input
                    type="checkbox"
                    aria-label={t('routes.draw')}
                    title={l.drawable ? undefined : t('routes.otherRace')}
                    disabled={!l.drawable}
                    checked={drawn.includes(l.record.id)}
                    onClick={(e) => e.stopPropagation()}
                    onChange={(e) => setDrawn(l.record.id, e.target.checked)}
                  />
                </td>
                <td>
                  <button
                    type="button"
                    className={`star${l.record.marked ? ' on' : ''}`}
                    aria-label={t('routes.star')}
                    aria-pressed={l.record.marked}
                    onClick={(e) => {
                      e.stopPropagation();
                      void starKept(l.record.id, !l.record.marked).then(setError);
                    }}
                  >
                    {l.record.marked ? '★' : '☆'}
                  </button>
                </td>
                <td>
                  <span className="swatch" style={{ background: l.record.color }} />
                </td>
                <td>{formatShown(Date.parse(l.record.start), zone)}</td>
                <td>{span(l.record)}</td>
                <td>{l.record.name}</td>
                <td>
                  <button
                    type="button"
                    className="tb"
                    title={t('routes.delete')}
                    aria-label={t('routes.delete')}
                    onClick={(e) => {
                      e.stopPropagation();
                      setAsking([l.record]);
                    }}
                  >
                    ×
                  </button>
                </td>
              </tr>
            ),
          )}
        </tbody>
      </table>
    </>
  );
}
