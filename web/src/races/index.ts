// The races' start: the key e and the toolbar's flag, the dialog, the map's drawing, pick(), the
// first list applied, and the dialog opening by itself.
import './races.css';
import { page, setSetup } from '../state/page';
import { onKeyAction, dialogContent } from '../state/registries';
import { watch } from '../state/store';
import { getRaces } from '../api/boats';
import { loadedMap } from '../map/overlays';
import { firstRunCard } from '../state/cards';
import { racesOf, noneChosen, storeChoice, writePassed, type Race } from './race';
import { appliesSilently, autoOpen, fitRace, raceSetup } from './pick';
import { startRaceDrawing } from './draw';
import { RacesDialog, raceUi } from './Races';

const rect = (sel: string): DOMRect | null => {
  const el = document.querySelector(sel);
  const r = el?.getBoundingClientRect();
  return r && r.width > 0 && r.height > 0 ? r : null;
};

// Eases the map to the race, inside the map less the open panels.
export function showRace(race: Race): void {
  const map = loadedMap();
  if (!map) return;
  const box = map.getContainer().getBoundingClientRect();
  const rel = (r: DOMRect | null) => (r ? { left: r.left - box.left, top: r.top - box.top, right: r.right - box.left, bottom: r.bottom - box.top } : null);
  const side = rel(rect('.side'));
  fitRace(map as never, race, { w: box.width, h: box.height }, { main: rel(rect('.hud .panel')), toolbar: rel(rect('.toolbar')), dock: rel(rect('.dock')), side: side && side.left < box.width ? side : null });
}

export function pick(race: Race | null, fromDialog = true): void {
  storeChoice(race?.id ?? null, race === null && fromDialog);
  if (fromDialog) page.update({ dialog: null });
  setSetup(raceSetup(page.getState().setup, race));
  if (race && fromDialog) showRace(race);
}

// A click on a gate's chip or line.
export function togglePassed(group: number): void {
  const s = page.getState();
  if (!s.setup.race) return;
  const passed = new Set(s.setup.via.filter((v) => v.gate !== undefined && v.passed).map((v) => v.gate as number));
  if (passed.has(group)) passed.delete(group);
  else passed.add(group);
  writePassed(s.setup.race, passed);
  setSetup({ via: s.setup.via.map((v) => (v.gate !== group ? v : passed.has(group) ? { ...v, passed: true } : { lat: v.lat, lon: v.lon, gate: v.gate })) });
}

export function startRaces(): () => void {
  dialogContent.races = RacesDialog;
  raceUi.pick = (r) => pick(r);
  raceUi.pass = togglePassed;
  const stops = [onKeyAction('races', () => page.update((s) => ({ dialog: s.dialog === 'races' ? null : 'races' }))), startRaceDrawing(togglePassed)];
  // The first list: the picked race applied silently; the dialog opens by itself once.
  let first = true;
  let opened = false;
  let askedAgain = false;
  const arrived = () => {
    const s = page.getState();
    if (!s.races || s.mode !== 'vr') return;
    if (first) {
      first = false;
      const race = appliesSilently(s.setup, racesOf(s.races));
      if (race) setSetup(raceSetup(s.setup, race));
    }
    // the dialog opening by itself waits for the first-run cards: one modal at a time
    if (opened || firstRunCard(s) !== null) return;
    const what = autoOpen(s.races, s.setup.race, noneChosen(), askedAgain);
    if (what === 'ask-again') {
      askedAgain = true;
      setTimeout(() => {
        getRaces().then(
          (races) => page.update({ races }),
          () => {},
        );
      }, 2000);
      return;
    }
    opened = true;
    if (what === 'open' && page.getState().dialog === null) page.update({ dialog: 'races' });
  };
  stops.push(watch(page, (s) => (s.mode === 'vr' ? s.races : null), arrived));
  stops.push(watch(page, (s) => firstRunCard(s) === null, (through) => through && arrived()));
  arrived();
  return () => {
    for (const s of stops) s();
  };
}
