// What the controls do: time, play, tabs, fields, modes, theme, dialogs, and a key press run as its
// action. The toolbar, the panels, the dialogs and the keyboard call these; they change the page's
// store only, so they sit beside it, below everything that calls them.
import { page, setView, type DialogName, type HelpTab } from './page';
import { nextPlaySpeed, playStart, playStep, stepTime } from './time';
import { displayTime, setTime, shownSpan } from './clock';
import { shownRun } from './runs';
import { toggleField, fieldAvailable } from './fields';
import type { FieldName } from './view';
import type { HudTab } from './storage';
import { escapeChain, ESCAPE, runKeyAction } from './registries';
import { keyAction, type KeyAction, type KeyInput } from './keyboard';

export function stepBy(hours: number): void {
  const s = page.getState();
  setTime(stepTime(displayTime(s), hours, shownSpan(s)));
}

export function followClock(): void {
  page.update({ playing: false });
  setView({ time: 'now' });
}

let frame: number | null = null;
let lastFrame = 0;

function playFrame(at: number): void {
  const s = page.getState();
  if (!s.playing) {
    frame = null;
    return;
  }
  const minGap = s.view.fps === '30' ? 1000 / 30 : s.view.fps === '60' ? 1000 / 60 : 0;
  if (at - lastFrame >= minGap) {
    const { time, ended } = playStep(displayTime(s), (at - lastFrame) / 1000, s.view.speed, shownSpan(s));
    lastFrame = at;
    setTime(time);
    if (ended) {
      page.update({ playing: false });
      frame = null;
      return;
    }
  }
  frame = requestAnimationFrame(playFrame);
}

export function togglePlay(): void {
  const s = page.getState();
  if (!shownSpan(s)) return;
  if (s.playing) {
    page.update({ playing: false });
    return;
  }
  setTime(playStart(displayTime(s), shownSpan(s)));
  page.update({ playing: true });
  lastFrame = performance.now();
  if (frame === null && typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(playFrame);
}

export function nextSpeed(): void {
  setView({ speed: nextPlaySpeed(page.getState().view.speed) });
}

export function toggleHudTab(tab: HudTab): void {
  const s = page.getState();
  if (s.mode !== 'vr' && (tab === 'router' || tab === 'routes')) return;
  const open = !(s.hud.open && s.hud.tab === tab);
  page.update({ hud: { open, tab } });
}

export function chooseField(f: FieldName): void {
  const s = page.getState();
  if (!fieldAvailable(shownRun(s.runs), f, s.view.cmp !== null)) return;
  setView(toggleField(s.view, f));
}

export function setMode(mode: 'weather' | 'vr'): void {
  page.update((s) => {
    const hudTab = mode === 'weather' && (s.hud.tab === 'router' || s.hud.tab === 'routes') ? 'weather' : s.hud.tab;
    const sideTab = mode === 'weather' ? (s.side.open ? 'weather' : s.side.tab) : s.side.tab === 'weather' ? 'route' : s.side.tab;
    return { mode, hud: { ...s.hud, tab: hudTab }, side: { ...s.side, tab: sideTab } };
  });
}

const THEMES = ['auto', 'light', 'dark'] as const;

export function nextTheme(): void {
  const s = page.getState();
  page.update({ theme: THEMES[(THEMES.indexOf(s.theme) + 1) % THEMES.length] });
}

export function openDialog(dialog: DialogName, helpTab?: HelpTab): void {
  page.update(helpTab ? { dialog, helpTab } : { dialog });
}

export function closeDialog(): void {
  page.update({ dialog: null });
}

export function nextModel(): void {
  const s = page.getState();
  const withRun = (s.runs?.models ?? []).filter((m) => m.newest !== null || m.id === s.view.model).map((m) => m.id);
  if (withRun.length < 2) return;
  setView({ model: withRun[(withRun.indexOf(s.view.model) + 1) % withRun.length] });
}

export function runAction(a: KeyAction): void {
  const v = page.getState().view;
  switch (a) {
    case 'time-3':
      return stepBy(-3);
    case 'time+3':
      return stepBy(3);
    case 'time-24':
      return stepBy(-24);
    case 'time+24':
      return stepBy(24);
    case 'play':
      return togglePlay();
    case 'now':
      return followClock();
    case 'tab-weather':
      return toggleHudTab('weather');
    case 'tab-map':
      return toggleHudTab('map');
    case 'tab-router':
      return toggleHudTab('router');
    case 'tab-routes':
      return toggleHudTab('routes');
    case 'field-wind':
      return chooseField('wind');
    case 'field-temp':
      return chooseField('temp');
    case 'field-clouds':
      return chooseField('clouds');
    case 'field-rain':
      return chooseField('rain');
    case 'field-pressure':
      return chooseField('pressure');
    case 'overlay':
      return setView({ overlayOn: !v.overlayOn });
    case 'isobars':
      return setView({ isobars: !v.isobars });
    case 'particles':
      return setView({ particles: !v.particles });
    case 'barbs':
      return setView({ glyphs: v.glyphs === 'barbs' ? 'off' : 'barbs' });
    case 'arrows':
      return setView({ glyphs: v.glyphs === 'arrows' ? 'off' : 'arrows' });
    case 'projection':
      return setView({ proj: v.proj === 'globe' ? 'mercator' : 'globe' });
    case 'speed':
      return nextSpeed();
    case 'model':
      return nextModel();
    case 'mode':
      return setMode(page.getState().mode === 'vr' ? 'weather' : 'vr');
    case 'theme':
      return nextTheme();
    case 'side':
      return page.update((s) => ({ side: { ...s.side, open: !s.side.open } }));
    case 'help':
      return openDialog('help');
    case 'escape':
      escapeChain.run();
      return;
    default:
      runKeyAction(a);
  }
}

// The dialogs take Escape first.
escapeChain.add(ESCAPE.dialog, () => {
  if (page.getState().dialog === null) return false;
  if (!dialogClosable()) return true;
  closeDialog();
  return true;
});

// A dialog that must stay open (an update installing) says so here.
let closable = () => true;
export function setDialogClosable(fn: () => boolean): void {
  closable = fn;
}
const dialogClosable = () => closable();

export function onKeyDown(e: KeyboardEvent | KeyInput, prevent: () => void = () => {}): void {
  const s = page.getState();
  // The mode chooser and the welcome take their own keys.
  if (s.mode === null || !s.welcomed) return;
  const a = keyAction(e, s.mode, s.game.fleetShown);
  if (!a) return;
  prevent();
  runAction(a);
}
