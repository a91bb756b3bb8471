// Seams for the parts of the page that take Escape and map clicks.
//
// Escape goes down a chain, highest priority first, until a handler takes it (returns true): a
// waypoint being dragged off the route's line (ESCAPE.drag), an open dialog, then an aim (ESCAPE.aim), the readout following the route's boat (ESCAPE.readout),
// the buoy (ESCAPE.buoy), the open route (ESCAPE.route).
//
// A click on the map goes to the click handlers, highest priority first: an armed aim (CLICK.aim:
// the player asked for the next click, whatever lies under it), then the game's boats, the drawn
// routes and their boats, the gates, the buoy; when none takes it, the buoy is put there.

export const ESCAPE = { drag: 105, dialog: 100, aim: 40, readout: 30, buoy: 20, route: 10 } as const;
export const CLICK = { aim: 1000 } as const;

type Handler<A extends unknown[]> = { priority: number; run: (...a: A) => boolean };

class Chain<A extends unknown[]> {
  private handlers: Handler<A>[] = [];

  add(priority: number, run: (...a: A) => boolean): () => void {
    const h = { priority, run };
    this.handlers.push(h);
    this.handlers.sort((a, b) => b.priority - a.priority);
    return () => {
      this.handlers = this.handlers.filter((x) => x !== h);
    };
  }

  // True when a handler took it.
  run(...a: A): boolean {
    for (const h of [...this.handlers]) if (h.run(...a)) return true;
    return false;
  }
}

export const escapeChain = new Chain<[]>();

export interface MapClick {
  lat: number;
  lon: number;
  point: { x: number; y: number };
}

export const mapClicks = new Chain<[MapClick]>();
