// The desktop shell's routes and the updates. Outside the application (GET /api/app answers 404,
// to the page opened in a browser beside the window too) none of these is called but `getAppInfo`;
// inside, a failure is a console warning and the feature falls back to the browser's own way.
import { ApiError, errorOf, getJson, query, send, sendJson } from './http';
import type { AppInfo, Settings, SettingsAnswer, UpdateStatus } from './types';

// null: no desktop shell serves the page, or it serves only the page in its window (404 both).
export async function getAppInfo(signal?: AbortSignal): Promise<AppInfo | null> {
  const r = await send('/api/app', { signal });
  if (r.status === 404) return null;
  if (!r.ok) throw await errorOf(r);
  return (await r.json()) as AppInfo;
}

export const getSettings = (signal?: AbortSignal) => getJson<Settings>('/api/settings', signal);

export const putSettings = (s: Settings) => sendJson<SettingsAnswer>('PUT', '/api/settings', s);

export async function postLanguage(lang: string): Promise<void> {
  try {
    await send(`/api/app/language/${encodeURIComponent(lang)}`, { method: 'POST' });
  } catch {
    // ignored: the native menu keeps its language
  }
}

export const MENU_IDS = ['data-folder', 'log-folder', 'report-problem', 'copy-log', 'check-updates', 'about', 'feedback', 'privacy', 'chrome-store'] as const;
export type MenuId = (typeof MENU_IDS)[number];

export async function postMenu(id: MenuId): Promise<void> {
  try {
    const r = await send(`/api/app/menu/${id}`, { method: 'POST' });
    if (!r.ok) throw await errorOf(r);
  } catch (e) {
    console.warn('zel: the app menu', e);
  }
}

// Only web links go to the system's opener: anything else (file:, javascript:, a custom scheme
// that starts a program) is refused before it leaves the page.
export function isWebLink(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === 'http:' || u.protocol === 'https:';
  } catch {
    return false;
  }
}

export async function postOpen(url: string): Promise<boolean> {
  if (!isWebLink(url)) {
    console.warn('zel: opening', url, 'refused: not an http or https link');
    return false;
  }
  try {
    const r = await send(`/api/app/open${query([['url', url]])}`, { method: 'POST' });
    if (!r.ok) throw await errorOf(r);
    return true;
  } catch (e) {
    console.warn('zel: opening', e);
    return false;
  }
}

export async function postWindow(action: 'drag' | 'zoom'): Promise<void> {
  try {
    await send(`/api/app/${action}`, { method: 'POST' });
  } catch {
    // ignored
  }
}

export async function setAlarm(alarm: { title: string; body: string; notify: boolean } | null): Promise<void> {
  try {
    const r = alarm ? await send('/api/app/alarm', { method: 'POST', body: JSON.stringify(alarm), headers: { 'Content-Type': 'application/json' } }) : await send('/api/app/alarm', { method: 'DELETE' });
    if (!r.ok) throw await errorOf(r);
  } catch (e) {
    console.warn('zel: the app alarm', e);
  }
}

// Outside 2xx: no status.
export async function getUpdateStatus(signal?: AbortSignal): Promise<UpdateStatus | null> {
  const r = await send('/api/app/update', { signal });
  if (!r.ok) return null;
  return (await r.json()) as UpdateStatus;
}

export async function postInstall(): Promise<void> {
  const r = await send('/api/app/update/install', { method: 'POST' });
  if (!r.ok) throw new ApiError(`${r.status} ${r.statusText}`.trim(), r.status);
}

// Saves through the application when `inApp`; answers the name saved under, or null when the user
// cancelled the save dialog (`saved: null`). A failure is thrown for the caller's fallback.
export async function postSave(name: string, body: Blob): Promise<string | null> {
  const r = await send(`/api/app/save${query([['name', name]])}`, { method: 'POST', body, headers: { 'Content-Type': body.type || 'application/octet-stream' } });
  if (!r.ok) throw await errorOf(r);
  const j = (await r.json()) as { saved?: string | null };
  return j.saved ?? null;
}
