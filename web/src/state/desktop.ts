// The link to the desktop shell. The window flag `__ZEL_APP__` says the page runs in the desktop
// application; GET /api/app answers 404 outside it (to the page in another browser too). The shell
// talks to the page through the window event `zel:app` with one of {open}, {run}, {update},
// {fullscreen}. Files are saved through the application when inside it, else downloaded by the
// browser.
import { getAppInfo, getSettings, getUpdateStatus, postLanguage, postMenu, postOpen, postSave, type MenuId } from '../api/app';
import type { UpdateStatus } from '../api/types';
import { page, type DialogName } from './page';
import { language } from './messages';
import { BUILD } from './config';

declare global {
  interface Window {
    __ZEL_APP__?: boolean;
  }
}

export const inDesktopApp = () => typeof window !== 'undefined' && window.__ZEL_APP__ === true;

const DESKTOP_PLATFORMS = ['macos', 'windows', 'linux'];

// Saving goes through the application only with the flag set and a desktop platform.
export function savesThroughApp(): boolean {
  const s = page.getState();
  return s.inApp && !!s.app && DESKTOP_PLATFORMS.includes(s.app.platform);
}

export type ZelAppDetail = { open: 'settings' | 'acknowledgements' | 'downloads' | 'beer' | 'help' } | { run: 'export-routes' } | { update: UpdateStatus | null } | { fullscreen: boolean };

const exporters: (() => void)[] = [];
// The routes' part registers its "export all routes" here.
export function onExportRoutes(run: () => void): () => void {
  exporters.push(run);
  return () => exporters.splice(exporters.indexOf(run), 1);
}

export function handleZelApp(detail: unknown): void {
  if (!detail || typeof detail !== 'object') return;
  const d = detail as Record<string, unknown>;
  if (typeof d.open === 'string') {
    const map: Record<string, DialogName> = { settings: 'settings', acknowledgements: 'acknowledgements', downloads: 'downloads', beer: 'support', help: 'help' };
    const dialog = map[d.open];
    if (dialog === 'support' && !BUILD.ZEL_SUPPORT_FRAME) return;
    if (dialog) page.update({ dialog });
  } else if (d.run === 'export-routes') {
    for (const e of exporters) e();
  } else if ('update' in d) {
    page.update({ update: (d.update as UpdateStatus | null) ?? null });
  } else if (typeof d.fullscreen === 'boolean') {
    page.update({ fullscreen: d.fullscreen });
  }
}

export function listenToShell(target: Window = window): () => void {
  const on = (e: Event) => handleZelApp((e as CustomEvent).detail);
  target.addEventListener('zel:app', on);
  return () => target.removeEventListener('zel:app', on);
}

// At start: the application's description; inside it the settings and the update status; on macOS
// the page's language for the native menu.
export async function askShell(): Promise<void> {
  const inApp = inDesktopApp();
  page.update({ inApp });
  try {
    const app = await getAppInfo();
    page.update({ app, fullscreen: app?.fullscreen ?? false });
    if (!app) return;
    const settings = await getSettings();
    page.update({ settings, welcomed: !inApp || settings.welcomed !== false });
    if (inApp) {
      page.update({ update: await getUpdateStatus() });
      if (app.platform === 'macos') void postLanguage(language());
    }
  } catch (e) {
    console.warn('zel: the app around the page', e);
    page.update((s) => (s.app === undefined ? { app: null } : {}));
  }
}

// A link to the maker's pages: the application's menu route inside it, a new tab elsewhere.
export function openMakerPage(id: Extract<MenuId, 'feedback' | 'privacy' | 'chrome-store'>, url: string): void {
  if (page.getState().inApp) void postMenu(id);
  else if (url) window.open(url, '_blank', 'noopener');
}

// Any other link: through the system's browser inside the application, a new tab elsewhere.
export function openLink(url: string): void {
  if (page.getState().inApp) void postOpen(url);
  else window.open(url, '_blank', 'noopener');
}

function browserDownload(name: string, blob: Blob): void {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

// Answers the name saved under, or null when the user cancelled the application's save dialog
// (then nothing is downloaded). Only a failure of the application falls back to a download.
export async function saveFile(name: string, blob: Blob): Promise<string | null> {
  if (savesThroughApp()) {
    try {
      return await postSave(name, blob);
    } catch (e) {
      console.warn('zel: the app did not save', e);
    }
  }
  browserDownload(name, blob);
  return name;
}
