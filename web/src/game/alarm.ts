// The wrong-sail alarm: a state machine over the game's sail check, the picked race and the user's
// acknowledgement (stop, or snooze for 15 minutes), with its texts and the episode a notification
// belongs to.
import { readJson, writeJson, writeRaw } from '../state/storage';
import { sailByNumber } from '../state/setup';
import { formatSpeed, type Units } from '../state/units';
import { formatClock } from '../state/time';
import { t } from '../state/messages';
import { raceKey } from '../races/race';
import type { SailCheck, AlarmKind } from '../state/game';

export const SNOOZE_MS = 900_000;
export const SNOOZE_TICK_MS = 5000;

export interface Ack {
  race: string; // empty when no race is picked
  sail: number;
  kind: 'stop' | 'snooze';
  until?: number;
}

function checkAck(v: unknown): Ack | null {
  if (!v || typeof v !== 'object') return null;
  const o = v as Record<string, unknown>;
  if (typeof o.race !== 'string' || typeof o.sail !== 'number' || (o.kind !== 'stop' && o.kind !== 'snooze')) return null;
  if (o.kind === 'snooze' && typeof o.until !== 'number') return null;
  return { race: o.race, sail: o.sail, kind: o.kind, ...(o.kind === 'snooze' ? { until: o.until as number } : {}) };
}

export interface AckStore {
  read(): Ack | null;
  write(a: Ack | null): void;
}

export const storedAck: AckStore = {
  read: () => readJson('zel.alarm.ack', checkAck, null),
  write: (a) => (a ? writeJson('zel.alarm.ack', a) : writeRaw('zel.alarm.ack', null)),
};

export interface AlarmInput {
  on: boolean; // the alarm switch
  check: SailCheck | null;
  race: string | null;
  now: number;
}

export class SailAlarm {
  constructor(private acks: AckStore = storedAck) {}

  // The state now; a check that is not wrong drops the acknowledgement.
  evaluate(i: AlarmInput): AlarmKind {
    if (i.check && !i.check.wrong && this.acks.read()) this.acks.write(null);
    if (!i.on || !i.check || !i.check.wrong) return 'quiet';
    const ack = this.acks.read();
    if (!ack || ack.race !== raceKey(i.race ?? '') || ack.sail !== i.check.sail) return 'ringing';
    if (ack.kind === 'stop') return 'stopped';
    return (ack.until ?? 0) > i.now ? 'snoozed' : 'ringing';
  }

  stop(i: AlarmInput): void {
    if (i.check) this.acks.write({ race: raceKey(i.race ?? ''), sail: i.check.sail, kind: 'stop' });
  }

  snooze(i: AlarmInput): void {
    if (i.check) this.acks.write({ race: raceKey(i.race ?? ''), sail: i.check.sail, kind: 'snooze', until: i.now + SNOOZE_MS });
  }

  // Minutes left of a snooze, rounded up.
  minutesLeft(now: number): number {
    const ack = this.acks.read();
    return ack?.kind === 'snooze' ? Math.max(0, Math.ceil(((ack.until ?? now) - now) / 60000)) : 0;
  }
}

// One episode per wrong sail and the time the check says it started.
export const episodeKey = (c: SailCheck) => `${c.sail}|${c.since}`;

const pct = (c: SailCheck) => c.lossPct.toFixed(1);

export const chipText = (c: SailCheck) => t('alarm.chip', { sail: sailByNumber(c.sail).label, pct: pct(c) });

export function chipTitle(kind: AlarmKind, minutes: number): string {
  if (kind === 'stopped') return t('alarm.chip.stopped');
  if (kind === 'snoozed') return t('alarm.chip.snoozed', { min: minutes });
  return t('alarm.chip.ringing');
}

// The message's lines after its head.
export function messageLines(c: SailCheck, kind: AlarmKind, minutes: number, units: Pick<Units, 'speed' | 'time'>): string[] {
  const lines = [
    t('alarm.slower', { sail: sailByNumber(c.sail).label, pct: pct(c), best: sailByNumber(c.best).label, twa: Math.round(c.twa), tws: formatSpeed(c.tws, units.speed, 1) }),
  ];
  const since = Date.parse(c.since);
  if (Number.isFinite(since)) lines.push(t('alarm.since', { time: formatClock(since, units.time) }));
  if (c.gameFlag) lines.push(t('alarm.gameFlag'));
  if (kind === 'snoozed') lines.push(t('alarm.snoozed', { min: minutes }));
  return lines;
}
