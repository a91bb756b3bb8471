// The coast tile archives, relayed by the local API: each header read through the relay by the tile
// archive reader; the archive URL scheme registered with the map library only when one reads.
import { PMTiles, Protocol } from 'pmtiles';

export type CoastName = 'osm' | 'gshhg';
export const COAST_ARCHIVES: Record<CoastName, string> = { osm: '/tiles/coast.pmtiles', gshhg: '/tiles/coast-gshhg.pmtiles' };
export const COAST_ORDER: readonly CoastName[] = ['osm', 'gshhg'];

export interface CoastArchive {
  name: CoastName;
  url: string; // pmtiles://…, the vector source's URL
  maxZoom: number;
}

export async function probeArchives(origin: string): Promise<CoastArchive[]> {
  const found = await Promise.all(
    COAST_ORDER.map(async (name) => {
      const href = new URL(COAST_ARCHIVES[name], origin).href;
      try {
        const header = await new PMTiles(href).getHeader();
        return { name, url: `pmtiles://${href}`, maxZoom: header.maxZoom };
      } catch {
        return null;
      }
    }),
  );
  return found.filter((a): a is CoastArchive => a !== null);
}

// The archive shown: the user's choice when available, else the first in the order osm, gshhg.
export function chooseArchive(found: readonly CoastArchive[], chosen: CoastName): CoastArchive | null {
  return found.find((a) => a.name === chosen) ?? found[0] ?? null;
}

interface ProtocolHost {
  addProtocol(name: string, load: Protocol['tile']): void;
}

export function registerArchives(lib: ProtocolHost, found: readonly CoastArchive[]): void {
  if (!found.length) return;
  const protocol = new Protocol();
  for (const a of found) protocol.add(new PMTiles(a.url.slice('pmtiles://'.length)));
  lib.addProtocol('pmtiles', protocol.tile);
}
