// Start-up, in order: the language file before the first text, the theme, the stored fragment
// when the address has none, then the first render, the polls, the map and the desktop link.
import { createRoot } from 'react-dom/client';
import { StrictMode } from 'react';
import 'maplibre-gl/dist/maplibre-gl.css';
import './app/app.css';
import { loadMessages, pickLanguage, type Catalogue, type Lang } from './state/messages';
import { page } from './state/page';
import { prefs } from './state/storage';
import { continuedWithout } from './state/cards';
import { applyTheme, readStartState, restoreFragment, startLive } from './app/live';
import { askShell, listenToShell } from './state/desktop';
import { VERSION } from './state/config';
import { App } from './app/App';
import './boat/register';
import './readout/register';
import { startRouter } from './route';
import { startRaces } from './races';
import { startGame } from './game';
import fr from './messages/fr.json?url';
import de from './messages/de.json?url';
import es from './messages/es.json?url';
import it from './messages/it.json?url';

const FILES: Record<Exclude<Lang, 'en'>, string> = { fr, de, es, it };

async function loadCatalogue(lang: Lang): Promise<Catalogue> {
  const r = await fetch(FILES[lang as Exclude<Lang, 'en'>]);
  if (!r.ok) throw new Error(`${r.status}`);
  return (await r.json()) as Catalogue;
}

async function main() {
  const lang = pickLanguage(prefs.language(), navigator.languages ?? []);
  await loadMessages(lang, loadCatalogue);
  document.documentElement.lang = lang;
  page.update({ language: prefs.language(), theme: prefs.theme(), mapMode: prefs.mapMode(), mode: prefs.mode(), gettingWeatherDone: continuedWithout() });
  applyTheme();
  restoreFragment();
  const start = readStartState(location.hash);
  const side = { open: prefs.sideOpen(), tab: prefs.sideTab(), width: prefs.sideWidth(), height: prefs.sideHeight() };
  page.update({ ...start, hud: { open: prefs.hudOpen(), tab: prefs.hudTab() }, side });
  (window as unknown as { zel: unknown }).zel = { page, version: VERSION };
  createRoot(document.getElementById('root') as HTMLElement).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  startLive();
  startRouter();
  startRaces();
  startGame();
  listenToShell();
  void askShell();
}

void main();
