// The game's rows in the router panel: the race line, the "follow the game" switch with its note,
// and the alarms' section.
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { Toggle } from '../ui/widgets';
import { RaceLine } from '../races/Races';
import { AlarmSwitches } from './Alarm';
import { setFollow } from './controller';

export function GameRouterTop() {
  const follow = usePage((s) => s.router.follow);
  const note = usePage((s) => s.game.note);
  return (
    <div className="game-rows">
      <RaceLine />
      <div className="row">
        <Toggle on={follow} onClick={() => void setFollow(!follow)} title={`${t('follow.switch')} (f)`}>
          {t('follow.switch')}
        </Toggle>
      </div>
      {follow && note && <div className="muted follow-note">{note}</div>}
    </div>
  );
}

export function GameRouterBottom() {
  return (
    <details className="section alarms">
      <summary>{t('alarm.section')}</summary>
      <AlarmSwitches />
    </details>
  );
}
