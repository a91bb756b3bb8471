// The wrong-sail alarm on the page: its switches (router panel and settings), the toolbar's chip,
// the message, and the red border while it rings.
import { useEffect } from 'react';
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { escapeChain } from '../state/registries';
import { chipText, chipTitle, messageLines } from './alarm';
import { setGame, setSwitch, snoozeAlarm, stopAlarm } from './controller';

export function AlarmSwitches() {
  const sw = usePage((s) => s.game.switches);
  const row = (key: 'sail' | 'sound' | 'notify', label: string, title?: string) => (
    <label className="switch" title={title}>
      <input type="checkbox" checked={sw[key]} disabled={key !== 'sail' && !sw.sail} onChange={(e) => setSwitch(key, e.target.checked)} />
      {label}
    </label>
  );
  return (
    <div className="row-stack alarm-switches">
      {row('sail', t('alarm.switch.sail'), t('alarm.switch.sail.title'))}
      {row('sound', t('alarm.switch.sound'))}
      {row('notify', t('alarm.switch.notify'))}
    </div>
  );
}

export function AlarmChip() {
  const kind = usePage((s) => s.game.alarm);
  const check = usePage((s) => s.game.link.boat?.sailCheck ?? null);
  const minutes = usePage((s) => s.game.alarmMinutes);
  if (kind === 'quiet' || !check) return null;
  return (
    <button type="button" className={`badge alarm-chip ${kind}`} title={chipTitle(kind, minutes)} onClick={() => setGame({ alarmMessage: true })}>
      {`⚠ ${chipText(check)}`}
    </button>
  );
}

export function AlarmMessage() {
  const kind = usePage((s) => s.game.alarm);
  const shown = usePage((s) => s.game.alarmMessage);
  const check = usePage((s) => s.game.link.boat?.sailCheck ?? null);
  const units = usePage((s) => s.view.units);
  const blocked = usePage((s) => s.game.soundBlocked && s.game.switches.sound);
  const minutes = usePage((s) => s.game.alarmMinutes);
  const open = shown && kind !== 'quiet' && check !== null;
  useEffect(() => {
    if (!open) return;
    // Escape stops a ringing alarm, and closes the message otherwise.
    return escapeChain.add(110, () => {
      if (kind === 'ringing') stopAlarm();
      else setGame({ alarmMessage: false });
      return true;
    });
  }, [open, kind]);
  if (!open || !check) return null;
  return (
    <div className={`alarm-message ${kind}`} role="alertdialog" aria-label={t('alarm.head')}>
      <div className="alarm-head">{`⚠ ${t('alarm.head')}`}</div>
      {messageLines(check, kind, minutes, units).map((l) => (
        <div key={l}>{l}</div>
      ))}
      {blocked && <div className="warning">{t('alarm.blocked')}</div>}
      <div className="buttons">
        {kind !== 'ringing' && (
          <button type="button" onClick={() => setGame({ alarmMessage: false })}>
            {t('alarm.close')}
          </button>
        )}
        <button type="button" onClick={snoozeAlarm}>
          {t('alarm.snooze')}
        </button>
        {kind !== 'stopped' && (
          <button type="button" onClick={stopAlarm}>
            {t('alarm.stop')}
          </button>
        )}
      </div>
    </div>
  );
}

export function AlarmBorder() {
  const ringing = usePage((s) => s.game.alarm === 'ringing');
  return ringing ? <div className="alarm-border" /> : null;
}
