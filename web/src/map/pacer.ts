// The frame-rate pacer: with a cap of F frames a second, a repaint request schedules one animation
// frame, which draws only when the time is at least the due time minus 3 ms; the next due time is
// the greater of (due + 1000/F) and (now + 500/F). Without a cap the map repaints on its own.
export interface PacerClock {
  now(): number;
  frame(fn: (t: number) => void): number;
  cancel(id: number): void;
}

const browserClock: PacerClock = {
  now: () => performance.now(),
  frame: (fn) => requestAnimationFrame(fn),
  cancel: (id) => cancelAnimationFrame(id),
};

export class FramePacer {
  private fps: number | null = null;
  private due = 0;
  private pending: number | null = null;

  constructor(
    private readonly draw: () => void,
    private readonly clock: PacerClock = browserClock,
  ) {}

  get cap(): number | null {
    return this.fps;
  }

  setCap(fps: number | null): void {
    this.fps = fps && fps > 0 ? fps : null;
    this.due = 0;
  }

  request(): void {
    if (this.pending !== null) return;
    this.pending = this.clock.frame(this.tick);
  }

  private readonly tick = () => {
    this.pending = null;
    const now = this.clock.now();
    if (this.fps === null) {
      this.draw();
      return;
    }
    if (now < this.due - 3) {
      this.pending = this.clock.frame(this.tick);
      return;
    }
    this.due = Math.max(this.due + 1000 / this.fps, now + 500 / this.fps);
    this.draw();
  };

  dispose(): void {
    if (this.pending !== null) this.clock.cancel(this.pending);
    this.pending = null;
  }
}

interface RepaintingMap {
  triggerRepaint(): void;
  redraw(): unknown;
}

// Attached to the map: its repaint requests go through the pacer while a cap is set.
export function attachPacer(map: RepaintingMap): { setCap(fps: number | null): void; dispose(): void } {
  const own = map.triggerRepaint.bind(map);
  const pacer = new FramePacer(() => map.redraw());
  map.triggerRepaint = () => (pacer.cap === null ? own() : pacer.request());
  return {
    setCap: (fps) => pacer.setCap(fps),
    dispose: () => {
      pacer.dispose();
      map.triggerRepaint = own;
    },
  };
}
