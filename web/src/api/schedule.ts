// Request timing shared by the readout, the weather table and the polar chart's request.
//
// `Scheduled`: a change asks for a run `delay()` ms later unless one is already waiting; the run
// reads the latest inputs itself and aborts the one still in flight. `Debounced`: each change
// moves the run to `delay` ms after it (the table waits until the rows settle) and aborts the one
// in flight at once, as its answer is for inputs that no longer hold.
export type Run = (signal: AbortSignal) => Promise<void>;

class InFlight {
  private ctl: AbortController | null = null;
  start(run: Run): void {
    this.ctl?.abort();
    const c = new AbortController();
    this.ctl = c;
    void run(c.signal)
      .catch(() => {})
      .finally(() => {
        if (this.ctl === c) this.ctl = null;
      });
  }
  abort(): void {
    this.ctl?.abort();
    this.ctl = null;
  }
}

export class Scheduled {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private flight = new InFlight();
  constructor(
    private readonly run: Run,
    private readonly delay: () => number,
  ) {}

  schedule(): void {
    if (this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.flight.start(this.run);
    }, this.delay());
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.flight.abort();
  }
}

export class Debounced {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private flight = new InFlight();
  constructor(
    private readonly run: Run,
    private readonly delay: number,
  ) {}

  schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.flight.abort();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.flight.start(this.run);
    }, this.delay);
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.flight.abort();
  }
}
