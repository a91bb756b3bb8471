// The races dialog (the toolbar's flag, key e) and the router panel's race line with the gates'
// chips.
import { Dialog } from '../ui/Dialog';
import { page, usePage } from '../state/page';
import { t } from '../state/messages';
import { formatShown } from '../state/time';
import { findRace, racesOf, type Race } from './race';
import { groupName } from './mapdata';
import { newestFirst, raceCard, raceSummary, zonesTitle } from './texts';
import { countsFit } from './mapdata';
import { highestGroup } from './mapdata';

export const raceUi = {
  pick: (_race: Race | null): void => {},
  pass: (_group: number): void => {},
};

const useWhen = () => {
  const zone = usePage((s) => s.view.units.time);
  return (ms: number) => formatShown(ms, zone);
};

export function RacesDialog() {
  const races = usePage((s) => s.races);
  const error = usePage((s) => s.notes.races);
  const boats = usePage((s) => s.boats);
  const picked = usePage((s) => s.setup.race);
  const when = useWhen();
  const names = { name: (id: string) => boats?.boats.find((b) => b.id === id)?.name ?? id };
  const list = newestFirst(racesOf(races));
  const current = findRace(list, picked);
  return (
    <Dialog title={t('races.title')} wide>
      {!races && <p className="muted">{error ?? t('races.loading')}</p>}
      {races?.list.error && <p className="warning">{t('races.listError', { error: races.list.error })}</p>}
      {races && list.length === 0 && !races.list.error && <p className="muted">{t('races.empty')}</p>}
      <div className="race-cards">
        {list.map((r) => {
          const c = raceCard(r, names, when);
          return (
            <button type="button" key={r.id} className={`race-card${current?.id === r.id ? ' on' : ''}`} disabled={!c.pickable} title={c.title} onClick={() => raceUi.pick(r)}>
              <span className={`race-badge ${r.state}`}>{c.badge}</span>
              <span className="race-name">{c.name}</span>
              <span className="race-boats">
                {c.boats}
                {c.gates}
              </span>
              <span className="race-when">{c.when}</span>
            </button>
          );
        })}
        {races && (
          <button type="button" className={`race-card none${picked === null ? ' on' : ''}`} onClick={() => raceUi.pick(null)}>
            <span className="race-name">{t('races.none')}</span>
          </button>
        )}
      </div>
    </Dialog>
  );
}

// The race line: the race's name and summary, the zones' source, the wind grid's warning, the
// player, and a chip per gate group (a click marks it passed or not).
export function RaceLine() {
  const races = usePage((s) => s.races);
  const picked = usePage((s) => s.setup.race);
  const via = usePage((s) => s.setup.via);
  const units = usePage((s) => s.view.units);
  const link = usePage((s) => s.game.link);
  const when = useWhen();
  const race = findRace(racesOf(races), picked);
  const player = link.boat?.name ?? link.extension?.state?.player ?? null;
  const counts = link.boat?.gateGroupCounters ?? null;
  const gameCounts = race && countsFit(counts, highestGroup(race)) ? counts : null;
  return (
    <div className="race-line">
      <div className="row">
        <span className="label">{t('raceLine.race')}</span>
        <button type="button" className="tb race-pick" onClick={() => page.update({ dialog: 'races' })}>
          {picked === null ? t('races.none') : race ? race.name : t('raceLine.gone', { id: picked })}
        </button>
      </div>
      {race && (
        <div className="muted race-summary" title={zonesTitle(race, when)}>
          {raceSummary(race, units, when)}
        </div>
      )}
      {race && typeof race.windGrid === 'number' && race.windGrid > 0.3 && <div className="warning">{t('raceLine.windGrid', { grid: race.windGrid })}</div>}
      {player && (
        <div className="row">
          <span className="label">{t('raceLine.player')}</span>
          <span>{player}</span>
        </div>
      )}
      {race && via.some((v) => v.gate !== undefined) && (
        <div className="gate-chips">
          {via
            .filter((v) => v.gate !== undefined)
            .map((v) => {
              const g = v.gate as number;
              const name = groupName(race.gates, g);
              const game = gameCounts ? gameCounts[g - 1] > 0 : null;
              const differs = game !== null && game !== !!v.passed ? t(game ? 'raceLine.gameSaysPassed' : 'raceLine.gameSaysNot') : '';
              return (
                <button type="button" key={g} className={`gate-chip${v.passed ? ' passed' : ''}`} title={t(v.passed ? 'raceLine.gateChip.passed' : 'raceLine.gateChip', { name }) + differs} onClick={() => raceUi.pass(g)}>
                  {v.passed ? '✓ ' : ''}
                  {name}
                </button>
              );
            })}
        </div>
      )}
    </div>
  );
}
