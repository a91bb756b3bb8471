// A held route found again: when the API no longer holds the open route's search (its queries
// answer "no longer held"), the route is sent again as it was, without its isochrones, and the
// new id stands for the record. One such request runs at a time per record, and none makes a record.
import { requestCycle } from '../../api/http';
import { postRoute } from '../../api/routing';
import { page } from '../../state/page';
import type { RouteSetup } from '../../state/setup';
import type { RouteAnswer } from './answer';
import { answers } from './controller';
import type { RouteRecord } from '../../state/routing';
import { buildRequest, type RequestContext } from './request';

// The record's request again: its start time and run, no isochrones, and no night comparison.
export function rerouteBody(record: RouteRecord, ctx: Pick<RequestContext, 'now' | 'zone' | 'runs'>): Record<string, unknown> | null {
  const { departure: _d, model, fromHere: _h, fleetBoat: _f, ...rest } = record.setup;
  const setup: RouteSetup = { ...rest, dep: Date.parse(record.start) };
  const built = buildRequest(setup, { ...ctx, model: record.model || model || 'gfs', following: false, fix: null, keepDeparture: true });
  if (!built || built.noWeather) return null;
  const body = built.body;
  body.time = record.start;
  if (body.night) body.night = { ...(body.night as object), compare: false };
  if (record.cycle) body.cycle = requestCycle(record.cycle);
  body.isochrones = 'none';
  return body;
}

const held = new Map<string, string>(); // record id → the id the API holds its search under now
const pending = new Map<string, Promise<string>>();

// The id to ask the API about a record's route.
export const heldId = (recordId: string) => held.get(recordId) ?? answers.get(recordId)?.id ?? recordId;

export function rerouteHeld(recordId: string): Promise<string> {
  const running = pending.get(recordId);
  if (running) return running;
  const job = (async () => {
    const s = page.getState();
    const record = s.routing.routes.find((r) => r.id === recordId);
    const body = record && rerouteBody(record, { now: Date.now(), zone: s.view.units.time, runs: s.runs });
    if (!body) throw new Error(`no route ${recordId}`);
    const answer = await postRoute<RouteAnswer>(body);
    held.set(recordId, answer.id);
    return answer.id;
  })().finally(() => pending.delete(recordId));
  pending.set(recordId, job);
  return job;
}
