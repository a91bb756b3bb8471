// The alarm's chime: two tones, 880 Hz then 660 Hz 0.22 s later, each rising from 0.0001 to 0.25
// in 0.02 s and falling back to 0.0001 at 0.2 s, stopped at 0.22 s. A page's AudioContext starts
// suspended until the user's first gesture; the sound then resumes it.

export interface ChimeContext {
  readonly currentTime: number;
  readonly destination: unknown;
  readonly state: string;
  createOscillator(): { frequency: { setValueAtTime(v: number, at: number): unknown }; connect(n: unknown): unknown; start(at: number): void; stop(at: number): void };
  createGain(): { gain: { setValueAtTime(v: number, at: number): unknown; exponentialRampToValueAtTime(v: number, at: number): unknown }; connect(n: unknown): unknown };
  resume(): Promise<void>;
}

export const CHIME_EVERY_MS = 30_000;

export function chime(ctx: ChimeContext): void {
  const t0 = ctx.currentTime;
  for (const [freq, at] of [
    [880, t0],
    [660, t0 + 0.22],
  ]) {
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.frequency.setValueAtTime(freq, at);
    gain.gain.setValueAtTime(0.0001, at);
    gain.gain.exponentialRampToValueAtTime(0.25, at + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.2);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(at);
    osc.stop(at + 0.22);
  }
}

// The one context of the page, made at the first sound and resumed at the first gesture.
export class Chimes {
  private ctx: ChimeContext | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private listening = false;

  constructor(
    private make: () => ChimeContext | null,
    private onBlocked: (blocked: boolean) => void,
    private win: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window === 'undefined' ? null : window,
  ) {}

  private context(): ChimeContext | null {
    if (!this.ctx) {
      try {
        this.ctx = this.make();
      } catch {
        this.ctx = null;
      }
      if (this.ctx) this.listen();
    }
    return this.ctx;
  }

  private listen(): void {
    if (this.listening || !this.win) return;
    this.listening = true;
    const gesture = () => {
      this.win?.removeEventListener('pointerdown', gesture, true);
      this.win?.removeEventListener('keydown', gesture, true);
      void this.ctx?.resume().then(() => this.onBlocked(false), () => {});
    };
    this.win.addEventListener('pointerdown', gesture, true);
    this.win.addEventListener('keydown', gesture, true);
  }

  private play(): void {
    const ctx = this.context();
    if (!ctx) return;
    if (ctx.state === 'suspended') {
      this.onBlocked(true);
      void ctx.resume().then(() => this.onBlocked(ctx.state === 'suspended'), () => {});
    }
    chime(ctx);
  }

  // Rings at once and every 30 s while `on`.
  set(on: boolean): void {
    if (on && this.timer === null) {
      this.play();
      this.timer = setInterval(() => this.play(), CHIME_EVERY_MS);
    } else if (!on && this.timer !== null) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }
}
