// The races dialog's cards and the router panel's race line, as texts.
import { t, tn } from '../state/messages';
import { formatDistance, type Units } from '../state/units';
import { enforcedGroups } from './mapdata';
import type { Race } from './race';

export interface BoatNames {
  name(id: string): string;
}

const inRules = (r: Race) => r.boats.filter((b) => !r.missing.includes(b));

export interface Card {
  badge: string;
  name: string;
  boats: string;
  gates: string;
  when: string;
  title: string;
  pickable: boolean;
}

export function raceCard(r: Race, boats: BoatNames, when: (ms: number) => string): Card {
  const ok = inRules(r).map((b) => boats.name(b));
  const gates = enforcedGroups(r.gates).size;
  const at = (text: string | null) => (text ? when(Date.parse(text)) : '');
  let time: string;
  if (r.state === 'upcoming') time = t('races.starts', { time: at(r.start.time) });
  else if (r.state === 'finished' && r.end) time = t('races.ended', { time: at(r.end) });
  else if (r.end) time = t('races.ends', { time: at(r.end) });
  else time = t('races.started', { time: at(r.start.time) });
  return {
    badge: t(`races.badge.${r.state}`),
    name: r.name,
    boats: ok.length ? ok.join(', ') : t('races.noBoat'),
    gates: gates ? tn('races.gates', gates) : '',
    when: time,
    title: ok.length ? t('races.sailOn', { race: r.name, boats: ok.join(t('races.or')) }) : t('races.notInRules', { race: r.name, missing: r.missing.join(', ') }),
    pickable: ok.length > 0,
  };
}

// Newest first: by start time, latest first.
export const newestFirst = (races: readonly Race[]) => [...races].sort((a, b) => (Date.parse(b.start.time ?? '') || 0) - (Date.parse(a.start.time ?? '') || 0));

export function raceSummary(r: Race, units: Pick<Units, 'distance'>, when: (ms: number) => string): string {
  const start = r.start.time ? when(Date.parse(r.start.time)) : '';
  const head = r.state === 'upcoming' ? t('races.starts', { time: start }) : r.state === 'finished' ? t('raceLine.finished', { time: start }) : t('races.started', { time: start });
  let course: string;
  if (r.courseNm < 1) course = t('raceLine.loop');
  else {
    course = t('raceLine.course', { distance: formatDistance(r.courseNm, units.distance) });
    const gates = enforcedGroups(r.gates).size;
    if (gates) course += tn('raceLine.gates', gates);
    else if (r.waypoints.length) course += tn('raceLine.waypoints', r.waypoints.length);
  }
  let line = `${head} · ${course}`;
  if (r.zonesFrom === null) line += t('raceLine.zonesUnknown');
  if (r.missing.length) line += t('raceLine.missing', { boats: r.missing.join(', ') });
  return line;
}

export function zonesTitle(r: Race, when: (ms: number) => string): string {
  if (r.zonesFrom === null) return t('raceLine.zonesTitle.unknown');
  return t('raceLine.zonesTitle.game', { time: r.zonesUpdated ? when(Date.parse(r.zonesUpdated)) : '' });
}
