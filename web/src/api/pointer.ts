// Queries that follow the pointer (a route's alternatives, projections): at most one request in
// flight and one pending position. When the request settles, the newest pending position, if any,
// is asked next; positions in between are dropped.
import { isAborted } from './http';

export class PointerQuery<P, R> {
  private busy = false;
  private pending: { p: P } | null = null;
  private ctl: AbortController | null = null;
  private closed = false;

  constructor(
    private readonly ask: (p: P, signal: AbortSignal) => Promise<R>,
    private readonly answer: (r: R, p: P) => void,
    private readonly failed: (e: unknown, p: P) => void = () => {},
  ) {}

  move(p: P): void {
    if (this.closed) return;
    if (this.busy) {
      this.pending = { p };
      return;
    }
    void this.run(p);
  }

  private async run(p: P): Promise<void> {
    this.busy = true;
    const ctl = new AbortController();
    this.ctl = ctl;
    try {
      const r = await this.ask(p, ctl.signal);
      if (!this.closed) this.answer(r, p);
    } catch (e) {
      if (!this.closed && !isAborted(e)) this.failed(e, p);
    } finally {
      this.busy = false;
      this.ctl = null;
    }
    const next = this.pending;
    this.pending = null;
    if (next && !this.closed) void this.run(next.p);
  }

  // Drops the pending position and aborts the request in flight (the pointer left).
  cancel(): void {
    this.pending = null;
    this.ctl?.abort();
  }

  close(): void {
    this.closed = true;
    this.cancel();
  }
}
