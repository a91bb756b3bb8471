// The highs and lows: the centres of the leads around the displayed time, fetched once each,
// filtered, matched by kind within 600 km and glided between the leads; unmatched ones fade.
import type { PressureCentre } from '../api/types';
import { isAborted } from '../api/http';

const HOUR = 3_600_000;
export const EARTH_KM = 6371;
export const MATCH_KM = 600;

export function greatCircleKm(a: { lat: number; lon: number }, b: { lat: number; lon: number }): number {
  const r = Math.PI / 180;
  const h = Math.sin(((b.lat - a.lat) * r) / 2) ** 2 + Math.cos(a.lat * r) * Math.cos(b.lat * r) * Math.sin(((b.lon - a.lon) * r) / 2) ** 2;
  return 2 * EARTH_KM * Math.asin(Math.min(1, Math.sqrt(h)));
}

export interface ShownCentre {
  kind: 'H' | 'L';
  lat: number;
  lon: number;
  hpa: number;
  persistence: number;
  opacity: number;
}

// The centres at mix c between the centres of two leads.
export function blendCentres(a: readonly PressureCentre[], b: readonly PressureCentre[] | null, c: number): ShownCentre[] {
  if (!b || c <= 0) return a.map((x) => ({ ...x, opacity: 1 }));
  const taken = new Uint8Array(b.length);
  const out: ShownCentre[] = [];
  for (const x of a) {
    let best = -1;
    let bestKm = Infinity;
    b.forEach((y, j) => {
      if (taken[j] || y.kind !== x.kind) return;
      const d = greatCircleKm(x, y);
      if (d <= MATCH_KM && d < bestKm) [best, bestKm] = [j, d];
    });
    if (best < 0) {
      out.push({ ...x, opacity: 1 - c });
      continue;
    }
    taken[best] = 1;
    const y = b[best];
    let dLon = y.lon - x.lon;
    if (dLon > 180) dLon -= 360;
    else if (dLon < -180) dLon += 360;
    let lon = x.lon + dLon * c;
    lon = ((((lon + 180) % 360) + 360) % 360) - 180;
    const src = c < 0.5 ? x : y;
    out.push({ kind: src.kind, persistence: src.persistence, lat: x.lat + (y.lat - x.lat) * c, lon, hpa: x.hpa + (y.hpa - x.hpa) * c, opacity: 1 });
  }
  b.forEach((y, j) => {
    if (!taken[j]) out.push({ ...y, opacity: c });
  });
  return out;
}

export interface RegionalEdge {
  west: number;
  east: number;
  south: number;
  north: number;
}

// Drops centres within 1° of a regional grid's edge, beyond ±80°, and (with "sea only") on land.
export function filterCentres(list: readonly PressureCentre[], edge: RegionalEdge | null, onLand: ((lon: number, lat: number) => boolean) | null): PressureCentre[] {
  return list.filter((x) => {
    if (Math.abs(x.lat) > 80) return false;
    if (edge) {
      let lon = x.lon;
      if (lon < edge.west) lon += 360;
      if (x.lat < edge.south + 1 || x.lat > edge.north - 1 || lon < edge.west + 1 || lon > edge.east - 1) return false;
    }
    return !(onLand && onLand(x.lon, x.lat));
  });
}

export interface CentreRun {
  model: string;
  cycle: number;
  leads: readonly number[];
}

export type CentresFetch = (cycle: number, lead: number, model: string, signal: AbortSignal) => Promise<PressureCentre[]>;

// The leads around a time: l0, l1 and the mix (h held within the first and last lead).
export function centreLeads(run: CentreRun, t: number): { l0: number; l1: number; next: number | null; c: number } | null {
  const L = run.leads;
  if (!L.length) return null;
  const h = Math.max(L[0], Math.min(L[L.length - 1], (t - run.cycle) / HOUR));
  let i = L.length - 1;
  for (let k = 0; k < L.length - 1; k++) {
    if (L[k] <= h && h < L[k + 1]) {
      i = k;
      break;
    }
  }
  const l0 = L[i];
  const l1 = i + 1 < L.length ? L[i + 1] : l0;
  const next = i + 2 < L.length ? L[i + 2] : null;
  return { l0, l1, next, c: l1 === l0 ? 0 : (h - l0) / (l1 - l0) };
}

export class CentreStore {
  enabled = false;
  onChanged: () => void = () => {};
  private run: CentreRun | null = null;
  private readonly byLead = new Map<number, PressureCentre[]>();
  private readonly inFlight = new Map<number, AbortController>();

  constructor(private readonly fetchCentres: CentresFetch) {}

  setRun(run: CentreRun | null): void {
    const old = this.run;
    if (run && old && run.model === old.model && run.cycle === old.cycle) {
      this.run = run;
      return;
    }
    for (const c of this.inFlight.values()) c.abort();
    this.inFlight.clear();
    this.byLead.clear();
    this.run = run;
  }

  private ask(lead: number): void {
    const run = this.run;
    if (!run || this.byLead.has(lead) || this.inFlight.has(lead)) return;
    const controller = new AbortController();
    this.inFlight.set(lead, controller);
    this.fetchCentres(run.cycle, lead, run.model, controller.signal).then(
      (list) => {
        if (this.run !== run && !(this.run && this.run.model === run.model && this.run.cycle === run.cycle)) return;
        if (controller.signal.aborted) return;
        this.inFlight.delete(lead);
        this.byLead.set(lead, list);
        this.onChanged();
      },
      (e: unknown) => {
        if (this.inFlight.get(lead) === controller) this.inFlight.delete(lead);
        void isAborted(e);
      },
    );
  }

  // The centres to show at t (asking for the leads it needs).
  at(t: number, edge: RegionalEdge | null, onLand: ((lon: number, lat: number) => boolean) | null): ShownCentre[] {
    const run = this.run;
    if (!this.enabled || !run) return [];
    const b = centreLeads(run, t);
    if (!b) return [];
    this.ask(b.l0);
    this.ask(b.l1);
    if (b.next !== null) this.ask(b.next);
    const a = this.byLead.get(b.l0);
    if (!a) return [];
    const c1 = this.byLead.get(b.l1);
    return blendCentres(filterCentres(a, edge, onLand), c1 ? filterCentres(c1, edge, onLand) : null, b.c);
  }
}
