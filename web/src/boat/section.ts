// The router panel's boat section: which boats the picker lists, the option buttons and their
// titles, the automatic choices when the boats or the race change, and the folded line.
import type { BoatInfo, BoatsAnswer } from '../api/boats';
import { normaliseOptions, OPTION_LETTERS } from '../state/setup';
import { convertSpeed, UNIT_LABELS, type Units } from '../state/units';
import { t, tn } from '../state/messages';
import { tolerancePct } from './polar';

export type BoatEntry = BoatInfo;

export interface RaceBoats {
  name: string;
  boats?: string[];
  missing?: string[];
}

// The buttons by row, each with the option name that the API and the titles use.
export const OPTION_ROWS = [
  { row: 'sails', options: ['light', 'heavy', 'reach'] },
  { row: 'options', options: ['foil', 'hull', 'winch', 'autosail'] },
  { row: 'gear', options: ['magicFurler', 'vrtexJacket', 'comfortLoungePug'] },
] as const;

export type OptionName = (typeof OPTION_ROWS)[number]['options'][number];

// The letters of the options when the boats' answer does not give them.
const LETTERS: Record<OptionName, string> = { light: 'l', heavy: 'h', reach: 'r', foil: 'f', hull: 'p', winch: 'w', magicFurler: 'm', vrtexJacket: 'j', comfortLoungePug: 'c', autosail: 'a' };

// The sails an option brings, when the answer does not say.
const SAIL_NEEDS: Record<string, OptionName> = { lightJib: 'light', lightGnk: 'light', staysail: 'heavy', heavyGnk: 'heavy', code0: 'reach' };

export function letterOf(name: OptionName, boats: Pick<BoatsAnswer, 'options'> | null): string {
  const c = boats?.options.find((o) => o.name === name)?.code;
  return c && c.length === 1 && OPTION_LETTERS.includes(c) ? c : LETTERS[name];
}

// The option a sail needs (its name), or null for the base sails.
export function sailNeeds(sail: string, boats: Pick<BoatsAnswer, 'sails'> | null): OptionName | null {
  const given = boats?.sails.find((s) => s.key === sail);
  if (given) return typeof given.requires === 'string' ? (given.requires as OptionName) : null;
  return SAIL_NEEDS[sail] ?? null;
}

// The chosen sail, or "auto" when the options no longer bring it.
export function sailFor(sail: string, opt: string, boats: Pick<BoatsAnswer, 'sails' | 'options'> | null): string {
  if (sail === 'auto') return sail;
  const need = sailNeeds(sail, boats);
  return need && !opt.includes(letterOf(need, boats)) ? 'auto' : sail;
}

// One button pressed: its letter toggled (the letters kept in their order), the sail checked.
export function toggleOption(setup: { opt: string; sail: string }, name: OptionName, boats: Pick<BoatsAnswer, 'sails' | 'options'> | null): { opt: string; sail: string } {
  const letter = letterOf(name, boats);
  const raw = setup.opt.includes(letter) ? setup.opt.replace(letter, '') : setup.opt + letter;
  const opt = normaliseOptions(raw) ?? setup.opt;
  return { opt, sail: sailFor(setup.sail, opt, boats) };
}

const speedText = (kt: number, unit: Units['speed']) => String(Math.round(convertSpeed(kt, unit) * 10) / 10);
const share = (ratio: number | undefined, fallback: number) => Math.round((typeof ratio === 'number' && Number.isFinite(ratio) ? ratio : fallback) * 100);

// A button's title for this boat, in the speed unit.
export function optionTitle(name: OptionName, boat: BoatEntry | null, unit: Units['speed']): string {
  const u = UNIT_LABELS.speed[unit];
  switch (name) {
    case 'foil': {
      const f = boat?.foil ?? {};
      const ratio = f.ratio ?? 1.04;
      if (!(ratio > 1)) return t('boat.title.foil.none');
      return t('boat.title.foil', { ratio: String(ratio), twaMin: String(f.twaMin ?? 80), twaMax: String(f.twaMax ?? 160), twsMin: speedText(f.twsMin ?? 16, unit), twsMax: speedText(f.twsMax ?? 35, unit), unit: u });
    }
    case 'winch': {
      const pro = share(boat?.penaltyRatio?.pro, 0.7);
      const std = share(boat?.penaltyRatio?.std, 0.5);
      const timers = boat?.legacyTimers;
      if (timers) return t('boat.title.winch.legacy', { pro: String(timers.pro), std: String(timers.std), pct: String(pro) });
      return t('boat.title.winch', { pro: String(pro), std: String(std) });
    }
    case 'autosail':
      return t('boat.title.autosail', { pct: tolerancePct(boat?.autoSailChangeTolerance ?? 1.014) });
    case 'vrtexJacket':
      return t('boat.title.vrtexJacket', { a: speedText(10, unit), b: speedText(20, unit), c: speedText(30, unit), unit: u });
    default:
      return t(`boat.title.${name}`);
  }
}

// The autosail button's title while the game gives the options: the game's autosail, or the
// player's own when the game's is off.
export function autosailTitle(title: string, gameOn: boolean, own: boolean): string {
  return t(gameOn ? 'boat.autosail.game' : own ? 'boat.autosail.own' : 'boat.autosail.off', { title });
}

export interface PickerItem {
  id: string;
  text: string;
}

export interface Picker {
  current: PickerItem[];
  superseded: PickerItem[];
  missing: PickerItem | null; // the chosen boat when the rules do not have it
  title: string | null;
}

// The picked race of the races' answer, by id.
export const pickedRace = (races: { races: { id: string }[] } | null, id: string | null): RaceBoats | null => (id ? ((races?.races.find((r) => r.id === id) as RaceBoats | undefined) ?? null) : null);

// The race's boats present in the rules, in the race's order.
export function raceBoats(race: RaceBoats | null, boats: readonly BoatEntry[]): BoatEntry[] | null {
  if (!race?.boats) return null;
  const missing = new Set(race.missing ?? []);
  return race.boats.filter((id) => !missing.has(id)).flatMap((id) => boats.filter((b) => b.id === id));
}

export function picker(boats: readonly BoatEntry[], chosen: string, old: boolean, race: RaceBoats | null): Picker {
  const inRace = raceBoats(race, boats);
  const listed = inRace ?? boats;
  const chosenStatus = boats.find((b) => b.id === chosen)?.status;
  const withOld = old || (chosenStatus !== undefined && chosenStatus !== 'current');
  const shown = inRace ? listed : listed.filter((b) => b.status === 'current' || withOld);
  // A name two listed boats share is followed by its capture.
  const count = new Map<string, number>();
  for (const b of shown) count.set(b.name, (count.get(b.name) ?? 0) + 1);
  const item = (b: BoatEntry, legacyMark: boolean): PickerItem => {
    let text = b.name;
    if ((count.get(b.name) ?? 0) > 1 && b.captured) text += ` (${b.captured})`;
    if (legacyMark && b.legacy) text += t('boat.legacyMark');
    return { id: b.id, text };
  };
  const current = inRace ? shown.map((b) => item(b, false)) : shown.filter((b) => b.status === 'current').map((b) => item(b, false));
  const superseded = inRace ? [] : shown.filter((b) => b.status !== 'current').map((b) => item(b, true));
  const missing = boats.some((b) => b.id === chosen) ? null : { id: chosen, text: t('boat.notInRules', { boat: chosen }) };
  const title = inRace && race ? tn('boat.race', inRace.length, { race: race.name }) : null;
  return { current, superseded, missing, title };
}

// The boat to take when the boats arrive or the race changes, or null to keep the chosen one.
export function autoBoat(boats: readonly BoatEntry[], chosen: string, race: RaceBoats | null): string | null {
  if (!boats.length) return null;
  const inRace = raceBoats(race, boats);
  if (inRace && inRace.length && !inRace.some((b) => b.id === chosen)) return inRace[0].id;
  if (boats.some((b) => b.id === chosen)) return null;
  return (boats.find((b) => b.id === 'imoca') ?? boats.find((b) => b.status === 'current') ?? boats[0]).id;
}

// The button labels of the set options, in the rows' order.
export function setLabels(opt: string, boats: Pick<BoatsAnswer, 'options'> | null): string[] {
  return OPTION_ROWS.flatMap((r) => r.options.filter((o) => opt.includes(letterOf(o, boats))).map((o) => t(`boat.button.${o}`)));
}

// The folded section's line: the boat's name and its options.
export function foldedLine(boat: BoatEntry | null, chosen: string, opt: string, boats: Pick<BoatsAnswer, 'options'> | null): string {
  const labels = setLabels(opt, boats);
  return `${boat?.name ?? chosen} · ${labels.length ? labels.join(', ') : t('boat.noOptions')}`;
}

// The notes under the rows.
export function boatNotes(boat: BoatEntry | null): string[] {
  if (!boat) return [];
  const out: string[] = [];
  if (boat.legacy) out.push(t('boat.note.legacy'));
  if (boat.staminaCoefficientKnown === false) out.push(t('boat.note.stamina', { boatClass: boat.class ?? boat.name }));
  return out;
}
