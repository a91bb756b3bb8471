// Route files in the page: an export of the open route saved through the desktop link (or
// downloaded), the all-routes file, and imports kept in the browser and drawn on the map.
import { saveFile } from '../../state/desktop';
import { addOverlayLayer, setOverlayData, whenMap } from '../../map/overlays';
import { page, setNote } from '../../state/page';
import { answers } from '../search/controller';
import { exportRoute, type ExportFormat } from './exports';
import { deleteImport, importRecord, loadImports, putImport, readFile } from './imports';
import { type ImportRecord } from '../../state/routing';
import { loadAnswer, loadRoutes } from '../kept/records';
import type { RoutingSlice } from '../../state/routing';

export async function exportOpen(format: ExportFormat): Promise<string | null> {
  const s = page.getState();
  const id = s.routing.open;
  const rec = s.routing.routes.find((r) => r.id === id);
  const answer = id ? answers.get(id) : undefined;
  if (!rec || !answer) return null;
  const label = s.runs?.models.find((m) => m.id === rec.model)?.label ?? rec.model.toUpperCase();
  const f = exportRoute(format, { answer, name: rec.name, modelLabel: label, now: Date.now() });
  await saveFile(f.name, new Blob([f.data as BlobPart], { type: f.mime }));
  return f.name;
}

const two = (n: number) => String(n).padStart(2, '0');

// Every kept route with its answer, as one JSON file.
export async function exportAll(): Promise<void> {
  try {
    const records = (await loadRoutes()).sort((a, b) => b.created - a.created);
    const routes = [];
    for (const r of records) routes.push({ ...r, route: answers.get(r.id) ?? (await loadAnswer(r.id)) ?? null });
    const d = new Date();
    const text = JSON.stringify({ format: 'orvane-routes', version: 1, exported: d.toISOString(), routes });
    await saveFile(`orvane-routes-${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}.json`, new Blob([text], { type: 'application/json' }));
  } catch (e) {
    setNote('route', `the routes were not exported: ${(e as Error).message}`);
  }
}

const imports = () => page.getState().routing.imports;
const setImports = (change: (r: RoutingSlice) => Partial<RoutingSlice>) => page.update((s) => ({ routing: { ...s.routing, ...change(s.routing) } }));

let layers: Promise<void> | null = null;

async function drawImports(): Promise<void> {
  layers ??= addOverlayLayer('imports', { id: 'imports', type: 'line', source: 'imports', layout: { 'line-join': 'round' }, paint: { 'line-color': ['get', 'colour'], 'line-width': 2, 'line-dasharray': [2, 1.5] } });
  await layers;
  const features = imports()
    .filter((r) => r.drawn)
    .flatMap((r) => r.lines.map((l) => ({ type: 'Feature', properties: { id: r.id, colour: r.color, kind: r.kind }, geometry: { type: 'LineString', coordinates: l } })));
  await setOverlayData('imports', { type: 'FeatureCollection', features });
}

export async function startImports(): Promise<void> {
  const kept = await loadImports();
  setImports((s) => {
    const mine = new Set(s.imports.map((r) => r.id));
    return { imports: [...s.imports, ...kept.filter((r) => !mine.has(r.id))] };
  });
  let prev = imports();
  page.subscribe(() => {
    if (imports() !== prev) void drawImports();
    prev = imports();
  });
  void drawImports();
}

export async function importFiles(files: readonly File[]): Promise<void> {
  const errors: string[] = [];
  let last: ImportRecord | null = null;
  for (const f of files) {
    try {
      const read = await readFile(f.name, new Uint8Array(await f.arrayBuffer()));
      const rec = importRecord(read, imports(), Date.now());
      setImports((s) => ({ imports: [rec, ...s.imports] }));
      void putImport(rec);
      last = rec;
    } catch (e) {
      const m = (e as Error).message;
      errors.push(m.startsWith(`${f.name}:`) ? m : `${f.name}: ${m}`);
    }
  }
  setImports(() => ({ importErrors: errors }));
  if (files.length === 1 && last) {
    const all = last.lines.flat();
    const lons = all.map((p) => p[0]);
    const lats = all.map((p) => p[1]);
    const map = await whenMap();
    map.fitBounds([Math.min(...lons), Math.min(...lats), Math.max(...lons), Math.max(...lats)], { padding: 80, maxZoom: 10, duration: 600 });
  }
}

export function setImportDrawn(id: string, drawn: boolean): void {
  let changed: ImportRecord | undefined;
  setImports((s) => ({ imports: s.imports.map((r) => (r.id === id ? (changed = { ...r, drawn }) : r)) }));
  if (changed) void putImport(changed);
}

export function removeImport(id: string): void {
  setImports((s) => ({ imports: s.imports.filter((r) => r.id !== id) }));
  void deleteImport(id);
}
