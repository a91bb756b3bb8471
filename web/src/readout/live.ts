// The readout's wiring: a request scheduled whenever what it reads changes (30 ms after, 400 ms
// while playing), the pointer followed on the map, and Escape and the buoy's click.
import { page, setView } from '../state/page';
import { watch } from '../state/store';
import { escapeChain, ESCAPE, mapClicks } from '../state/registries';
import { whenMap, loadedMap } from '../map/overlays';
import { placeAt } from '../map/globe';
import { readout, setReadoutFollows } from './state';
import { inputsKey, readNow, readoutInputs } from './request';
import { Scheduled } from '../api/schedule';

export const READOUT_DELAY = { still: 30, playing: 400 } as const;

export function startReadout(): () => void {
  const scheduler = new Scheduled(
    (signal) => readNow(signal),
    () => (page.getState().playing ? READOUT_DELAY.playing : READOUT_DELAY.still),
  );
  let key = '';
  const check = () => {
    const next = inputsKey(readoutInputs(page.getState(), readout.getState()));
    if (next !== key) {
      key = next;
      scheduler.schedule();
    }
  };
  // The weather mode has no route's boat to follow.
  const leaveBoat = watch(page, (s) => s.mode, (mode) => mode === 'weather' && setReadoutFollows(false));
  const stops = [page.subscribe(check), readout.subscribe(check), leaveBoat];
  check();
  stops.push(
    escapeChain.add(ESCAPE.readout, () => {
      if (!readout.getState().follows) return false;
      setReadoutFollows(false);
      return true;
    }),
    escapeChain.add(ESCAPE.buoy, () => {
      if (!page.getState().view.buoy) return false;
      setView({ buoy: null });
      return true;
    }),
    // A click on the buoy takes it away.
    mapClicks.add(ESCAPE.buoy, (click) => {
      const b = page.getState().view.buoy;
      const map = loadedMap();
      if (!b || !map) return false;
      const p = map.project([b.lon, b.lat]);
      // The icon stands on its point: 22 × 32 px above it.
      if (Math.abs(click.point.x - p.x) > 12 || click.point.y > p.y + 4 || click.point.y < p.y - 34) return false;
      setView({ buoy: null });
      return true;
    }),
  );
  void whenMap().then((map) => {
    // for the browser flows
    const zel = (window as unknown as { zel?: Record<string, unknown> }).zel;
    if (zel) zel.readout = () => readout.getState();
    // Off the globe, in the space around it, there is no place to read.
    const move = (e: { point: { x: number; y: number } }) => readout.update({ pointer: placeAt(map, e.point.x, e.point.y) });
    map.on('mousemove', move);
    stops.push(() => map.off('mousemove', move));
  });
  return () => {
    scheduler.stop();
    for (const s of stops) s();
  };
}
