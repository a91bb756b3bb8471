// The game's boat, fleet and own track, as the browser extension posted them to the API. The page
// never posts game data itself.
import { ApiError, getJson, send } from './http';

export interface GameBoat {
  on: boolean;
  why?: string;
  since?: string | null;
  extension?: unknown;
  boat?: Record<string, unknown>; // when on: every other key of the answer
}

export const NO_GAME_BOAT: GameBoat = { on: false, why: 'none', since: null };

// A 404 or an answer that is not JSON (an API without the game routes) reads as no boat.
export async function getGameBoat(signal?: AbortSignal): Promise<GameBoat> {
  const r = await send('/api/game/boat', { signal });
  if (r.status === 404) return NO_GAME_BOAT;
  let j: Record<string, unknown>;
  try {
    j = (await r.json()) as Record<string, unknown>;
  } catch {
    return NO_GAME_BOAT;
  }
  if (!r.ok) throw new ApiError(typeof j.error === 'string' ? j.error : `${r.status} ${r.statusText}`, r.status);
  const { on, extension, ...rest } = j;
  if (on) return { on: true, extension, boat: rest };
  return { on: false, why: typeof rest.why === 'string' ? rest.why : 'none', since: (rest.since as string | null) ?? null, extension };
}

export async function getFleet(signal?: AbortSignal): Promise<{ on: boolean; boats: unknown[] }> {
  const r = await send('/api/game/fleet', { signal });
  if (!r.ok) return { on: false, boats: [] };
  try {
    const j = (await r.json()) as { on?: boolean; boats?: unknown[] };
    return { on: !!j.on, boats: j.boats ?? [] };
  } catch {
    return { on: false, boats: [] };
  }
}

export interface OwnTrack {
  race: string;
  userId: string;
  points: { ts: number; lat: number; lon: number; tag?: string }[];
}

// The track exists only when `on`, `race` and `points` are all there.
export async function getOwnTrack(signal?: AbortSignal): Promise<OwnTrack | null> {
  const j = await getJson<{ on?: boolean; race?: string; userId?: string; points?: OwnTrack['points'] }>('/api/game/track', signal);
  return j.on && j.race && j.points ? { race: j.race, userId: j.userId ?? '', points: j.points } : null;
}
