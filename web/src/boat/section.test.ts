import { describe, expect, it } from 'vitest';
import { page } from '../state/page';
import { DEFAULT_SETUP } from '../state/setup';
import { startAutomaticChoices } from './auto';
import { boatFields } from '../game/link';
import { autoBoat, autosailTitle, boatNotes, foldedLine, optionTitle, picker, toggleOption, type BoatEntry } from './section';

const boat = (id: string, more: Partial<BoatEntry> = {}): BoatEntry => ({ id, name: id.toUpperCase(), status: 'current', ...more });
const answer = {
  options: [
    { name: 'light', code: 'l' },
    { name: 'reach', code: 'r' },
  ],
  sails: [
    { key: 'jib', label: 'Jib', requires: null },
    { key: 'code0', label: 'Code 0', requires: 'reach' },
    { key: 'lightJib', label: 'Light jib', requires: 'light' },
  ],
};

describe('option titles', () => {
  it.each([
    ['foil', null, 'kt', 'foils: up to × 1.04 at TWA 80 to 160° and TWS 16 to 35 kt'],
    ['foil', { foil: { ratio: 1.1, twaMin: 70, twaMax: 165, twsMin: 12, twsMax: 40 } }, 'kt', 'foils: up to × 1.1 at TWA 70 to 165° and TWS 12 to 40 kt'],
    ['foil', { foil: { ratio: 1 } }, 'kt', 'foils: no gain on this boat'],
    ['foil', null, 'kmh', 'foils: up to × 1.04 at TWA 80 to 160° and TWS 29.6 to 64.8 km/h'],
    ['winch', null, 'kt', 'pro winches: 70 % of the speed during a penalty instead of 50 %'],
    ['winch', { penaltyRatio: { pro: 0.8, std: 0.6 } }, 'kt', 'pro winches: 80 % of the speed during a penalty instead of 60 %'],
    ['winch', { legacy: true, legacyTimers: { pro: 75, std: 300 }, penaltyRatio: { pro: 0.5, std: 0.5 } }, 'kt', 'pro winches: flat 75 s penalties instead of 300 s, at 50 % of the speed'],
    ['autosail', null, 'kt', 'autosail: the game changes sail when another is 1.4 % faster'],
    ['autosail', { autoSailChangeTolerance: 1.014 }, 'kt', 'autosail: the game changes sail when another is 1.4 % faster'],
    ['autosail', { autoSailChangeTolerance: 1.02 }, 'kt', 'autosail: the game changes sail when another is 2 % faster'],
    ['vrtexJacket', null, 'kt', 'VRtex jacket: maneuvers cost less stamina in strong wind (the wind factor 1, 1, 1.2 and 1.8 at 0, 10, 20 and 30 kt instead of 1, 1.2, 1.5 and 2)'],
    ['vrtexJacket', null, 'kmh', 'VRtex jacket: maneuvers cost less stamina in strong wind (the wind factor 1, 1, 1.2 and 1.8 at 0, 18.5, 37 and 55.6 km/h instead of 1, 1.2, 1.5 and 2)'],
    ['hull', null, 'kt', 'hull polish: × 1.003'],
    ['reach', null, 'kt', 'reaching sail: code 0'],
  ] as const)('%s for %j in %s', (name, more, unit, title) => {
    expect(optionTitle(name, more ? boat('b', more) : null, unit)).toBe(title);
  });

  it.each([
    [true, false, 'T. On in the game, so on for the router too'],
    [false, true, 'T. On for the router only: off in the game, so you set the sails yourself (amber rings on the route)'],
    [false, false, 'T. Off in the game: click to route as if it were on, setting the sails yourself'],
  ])('autosail while following: game %s, own %s', (game, own, title) => {
    expect(autosailTitle('T', game, own)).toBe(title);
  });
});

describe('option buttons', () => {
  it.each([
    [{ opt: 'lrf', sail: 'code0' }, 'reach', { opt: 'lf', sail: 'auto' }], // the code 0 goes with its option
    [{ opt: 'lrf', sail: 'jib' }, 'reach', { opt: 'lf', sail: 'jib' }],
    [{ opt: 'lrf', sail: 'code0' }, 'light', { opt: 'rf', sail: 'code0' }],
    [{ opt: 'fa', sail: 'auto' }, 'light', { opt: 'lfa', sail: 'auto' }], // letters in their order
    [{ opt: 'f', sail: 'auto' }, 'comfortLoungePug', { opt: 'fc', sail: 'auto' }],
    [{ opt: 'lrf', sail: 'lightJib' }, 'light', { opt: 'rf', sail: 'auto' }],
  ] as const)('%j, %s pressed → %j', (setup, name, out) => {
    expect(toggleOption(setup, name, answer)).toEqual(out);
  });
});

describe('automatic choices', () => {
  const boats = [boat('class40'), boat('imoca'), boat('ultim'), boat('imoca-2020', { status: 'superseded' })];
  it.each([
    [boats, 'imoca', null, null],
    [boats, 'gone', null, 'imoca'],
    [[boat('old', { status: 'superseded' }), boat('class40'), boat('ultim')], 'gone', null, 'class40'],
    [[boat('old', { status: 'superseded' }), boat('older', { status: 'superseded' })], 'gone', null, 'old'],
    [[], 'gone', null, null], // nothing to choose from yet
    // a race listing a boat the rules lack takes its first boat that they have
    [boats, 'class40', { name: 'R', boats: ['vanished', 'ultim', 'imoca'] }, 'ultim'],
    [boats, 'imoca', { name: 'R', boats: ['vanished', 'ultim', 'imoca'] }, null],
    [boats, 'imoca', { name: 'R', boats: ['imoca', 'ultim'], missing: ['imoca'] }, 'ultim'],
    [boats, 'imoca', { name: 'R', boats: ['vanished'] }, null],
  ])('from %j with %s and race %j → %s', (list, chosen, race, out) => {
    expect(autoBoat(list, chosen, race)).toBe(out);
  });
});

describe('the picker', () => {
  const boats = [
    boat('imoca', { name: 'IMOCA 60' }),
    boat('imoca-2020', { name: 'IMOCA 60', status: 'superseded', captured: '2020-11-08', legacy: true }),
    boat('class40', { name: 'Class 40' }),
    boat('figaro-old', { name: 'Figaro 2', status: 'superseded' }),
  ];
  const ids = (items: { id: string }[]) => items.map((i) => i.id);

  it('lists the current boats, and the superseded ones when asked or chosen', () => {
    expect(picker(boats, 'imoca', false, null)).toMatchObject({ current: [{ id: 'imoca', text: 'IMOCA 60' }, { id: 'class40' }], superseded: [], missing: null, title: null });
    const old = picker(boats, 'imoca', true, null);
    // a shared name carries its capture; a legacy variant says so
    expect(old.current[0].text).toBe('IMOCA 60');
    expect(old.superseded).toEqual([
      { id: 'imoca-2020', text: 'IMOCA 60 (2020-11-08) · legacy' },
      { id: 'figaro-old', text: 'Figaro 2' },
    ]);
    expect(ids(picker(boats, 'figaro-old', false, null).superseded)).toEqual(['imoca-2020', 'figaro-old']);
  });

  it("lists a race's boats in its order, without those missing", () => {
    const p = picker(boats, 'class40', false, { name: 'Vendée', boats: ['class40', 'gone', 'imoca-2020', 'imoca'], missing: ['imoca'] });
    expect(ids(p.current)).toEqual(['class40', 'imoca-2020']);
    expect(p.superseded).toEqual([]);
    expect(p.title).toBe('Vendée: its 2 boats');
    expect(picker(boats, 'class40', false, { name: 'Solo', boats: ['class40'] }).title).toBe('Solo: its boat');
  });

  it('shows a chosen boat the rules lack', () => {
    expect(picker(boats, 'gone', false, null).missing).toEqual({ id: 'gone', text: 'gone (not in the rules)' });
  });
});

describe('the folded line and notes', () => {
  it.each([
    ['lhrfpwmjca', 'IMOCA · light, heavy, reach, foils, polish, pro winches, autosail, furler, jacket, lounge'],
    ['fa', 'IMOCA · foils, autosail'],
    ['', 'IMOCA · no options'],
  ])('options %j read %j', (opt, line) => {
    expect(foldedLine(boat('imoca'), 'imoca', opt, null)).toBe(line);
  });

  it('notes a legacy polar and an unknown stamina coefficient', () => {
    expect(boatNotes(boat('x', { legacy: true, staminaCoefficientKnown: false, class: 'Figaro 2' }))).toEqual(['legacy polar: flat 300 s penalties (75 s pro), no stamina effect', 'stamina coefficient unknown for Figaro 2, 1 assumed']);
    expect(boatNotes(boat('x', { staminaCoefficientKnown: true }))).toEqual([]);
  });
});

describe('the automatic choices on the page', () => {
  const boats = { boats: [boat('imoca'), boat('class40'), boat('ultim')], options: answer.options, sails: answer.sails, gameRules: {} };
  const races = { races: [{ id: 'r1', name: 'Race', zonesFrom: null, boats: ['vanished', 'ultim'] }], list: { saved: null, error: null } };

  it("switches to a picked race's first boat, and a sail its options do not bring to auto", () => {
    page.update({ boats: null, races, setup: { ...DEFAULT_SETUP, boat: 'class40', opt: 'lf', sail: 'code0' } });
    const stop = startAutomaticChoices();
    expect(page.getState().setup).toMatchObject({ boat: 'class40', sail: 'code0' }); // nothing known yet
    page.update({ boats });
    expect(page.getState().setup).toMatchObject({ boat: 'class40', sail: 'auto' });
    page.update((s) => ({ setup: { ...s.setup, race: 'r1' } }));
    expect(page.getState().setup.boat).toBe('ultim');
    const followed = boatFields({ lat: 46, lon: -4, sail: 2, autosail: false, options: ['foil'] });
    const before = page.getState();
    page.update((s) => ({ router: { ...s.router, follow: true }, game: { ...s.game, link: { ...s.game.link, boat: followed } } }));
    page.update((s) => ({ setup: { ...s.setup, boat: 'imoca' } }));
    expect(page.getState().setup.boat).toBe('imoca'); // the game's boat stays while followed
    page.update({ router: before.router, game: before.game });
    stop();
  });
});
