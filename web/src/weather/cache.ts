// The frame cache of one weather source: grids fetched from /api/grid by model, cycle and lead and
// kept as textures, the two frames around the displayed time, at most two fetches at a time, a
// look-ahead, at most 16 textures (the least recently used go, never a wanted one) and a 150 ms
// rest before fetching while the time is dragged.
import type { Frame, GridHeader } from '../api/types';
import type { GridImage, GridQuery } from '../api/status';
import type { GridValues } from '../api/zelg';
import { isAborted } from '../api/http';
import { bracket, listFrame, lookAhead, type Bracket, type FrameRef, type RunRef } from './frames';
import { decimate, TRANSFERS, type ValueGrid } from './grid';
import { createTexture, type Program } from '../map/gl';

export type Variable = 'wind' | 'pressure' | 'clouds' | 'rain' | 'temp' | 'wind-diff';
export type Format = 'png' | 'values';

export const MAX_TEXTURES = 16;
export const MAX_GRIDS = 8;
export const MAX_IN_FLIGHT = 2;
export const DEBOUNCE_MS = 150;

export interface Decoded {
  header: GridHeader;
  image?: GridImage['image'];
  values?: Float32Array;
}

export interface CacheIO {
  image(q: GridQuery, signal: AbortSignal): Promise<GridImage>;
  values(q: Omit<GridQuery, 'cmp' | 'blend'>, signal: AbortSignal): Promise<GridValues>;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(id: unknown): void;
}

export interface TextureIO<T> {
  upload(gl: WebGL2RenderingContext, d: Decoded): T;
  release(gl: WebGL2RenderingContext, t: T): void;
}

interface Entry<T> {
  tex: T;
  header: GridHeader;
  used: number;
}

export interface FramePair<T> {
  tex0: T;
  tex1: T;
  h0: GridHeader;
  h1: GridHeader;
  mix: number;
  lead0: number;
  lead1: number;
}

export interface GridPair {
  g0: ValueGrid;
  g1: ValueGrid;
  mix: number;
}

export interface Compared {
  model: string;
  cycle: number | null;
}

export class FieldFrameCache<T = WebGLTexture> {
  onChanged: () => void = () => {};
  onError: (e: Error) => void = () => {};
  private variable: Variable;
  private compared: Compared | null = null;
  private enabled: boolean;
  private gl: WebGL2RenderingContext | null = null;
  private run: RunRef | null = null;
  private frames: FrameRef[] | null = null;
  private framesText = '';
  private time = 0;
  private ahead = 1;
  private br: Bracket | null = null;
  private readonly textures = new Map<string, Entry<T>>();
  private readonly waiting = new Map<string, Decoded>();
  private readonly grids = new Map<string, { grid: ValueGrid; used: number }>();
  private readonly inFlight = new Map<string, AbortController>();
  private queue: FrameRef[] = [];
  private timer: unknown = null;
  private generation = 0;
  private clock = 0;
  private readonly pair: FramePair<T> = { tex0: null as T, tex1: null as T, h0: null as unknown as GridHeader, h1: null as unknown as GridHeader, mix: 0, lead0: 0, lead1: 0 };
  private readonly gridPair: GridPair = { g0: null as unknown as ValueGrid, g1: null as unknown as ValueGrid, mix: 0 };

  constructor(
    readonly name: string,
    variable: Variable,
    readonly format: Format,
    enabled: boolean,
    private readonly io: CacheIO,
    private readonly textureIO: TextureIO<T>,
  ) {
    this.variable = variable;
    this.enabled = enabled;
  }

  get isEnabled(): boolean {
    return this.enabled;
  }

  get currentVariable(): Variable {
    return this.variable;
  }

  private clear(): void {
    this.generation++;
    for (const c of this.inFlight.values()) c.abort();
    this.inFlight.clear();
    this.queue = [];
    if (this.gl) for (const e of this.textures.values()) this.textureIO.release(this.gl, e.tex);
    this.textures.clear();
    this.waiting.clear();
    this.grids.clear();
  }

  setVariable(variable: Variable, compared: Compared | null = null): void {
    const same = variable === this.variable && (compared?.model ?? null) === (this.compared?.model ?? null) && (compared?.cycle ?? null) === (this.compared?.cycle ?? null);
    if (same) return;
    this.variable = variable;
    this.compared = variable === 'wind-diff' ? compared : null;
    this.clear();
    this.request();
  }

  setEnabled(on: boolean): void {
    if (on === this.enabled) return;
    this.enabled = on;
    if (!on) {
      for (const c of this.inFlight.values()) c.abort();
      this.inFlight.clear();
      this.queue = [];
      this.cancelTimer();
    } else this.request();
  }

  // The context the textures go to. Uploads happen while the map draws (bindWind, bindScalar),
  // where the map expects its GL state to be changed.
  attach(gl: WebGL2RenderingContext): void {
    if (this.gl === gl) return;
    // Textures of another context cannot be used here.
    this.textures.clear();
    this.gl = gl;
  }

  private flush(): void {
    if (!this.gl || !this.waiting.size) return;
    for (const [key, d] of this.waiting) this.upload(key, d);
    this.waiting.clear();
    this.evict(new Set(this.wanted().map((w) => w.key)));
  }

  setRun(run: RunRef | null): void {
    const old = this.run;
    if (run && old && run.model === old.model) {
      if (this.frames) {
        this.run = run;
        this.rebracket();
        this.request();
        return;
      }
      if (run.cycle === old.cycle) {
        if (run.leads.length === old.leads.length) return;
        this.run = run;
        this.rebracket();
        this.request();
        return;
      }
    }
    if (!run && !old) return;
    this.run = run;
    this.clear();
    this.rebracket();
    this.request();
  }

  setFrames(list: readonly Frame[] | null): void {
    const model = this.run?.model ?? 'gfs';
    const refs = (list ?? []).map((f) => listFrame(model, f)).filter((f): f is FrameRef => f !== null);
    const text = refs.map((r) => `${r.key}@${r.valid}`).join(',');
    if (text === this.framesText) return;
    this.framesText = text;
    this.frames = refs.length ? refs : null;
    this.rebracket();
    this.request();
  }

  setLookAhead(n: number): void {
    if (n === this.ahead) return;
    this.ahead = n;
    this.request();
  }

  setTime(t: number): void {
    this.time = t;
    const next = bracket(t, this.run, this.frames);
    const same = next && this.br && next.a.key === this.br.a.key && next.b.key === this.br.b.key;
    this.br = next;
    if (same || !next) return;
    const loaded = (k: string) => this.textures.has(k) || this.waiting.has(k);
    this.cancelTimer();
    if (loaded(next.a.key) && loaded(next.b.key)) this.request();
    else
      this.timer = this.io.setTimer(() => {
        this.timer = null;
        this.request();
      }, DEBOUNCE_MS);
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.io.clearTimer(this.timer);
    this.timer = null;
  }

  private rebracket(): void {
    this.br = bracket(this.time, this.run, this.frames);
  }

  private wanted(): FrameRef[] {
    const br = this.br;
    if (!br) return [];
    const out = [br.a];
    if (br.b.key !== br.a.key) out.push(br.b);
    out.push(...lookAhead(br, this.run, this.frames, this.ahead));
    return out;
  }

  request(): void {
    if (!this.enabled || !this.run || !this.br || (this.variable === 'wind-diff' && !this.compared)) return;
    const wanted = this.wanted();
    const keys = new Set(wanted.map((f) => f.key));
    for (const [k, c] of this.inFlight) {
      if (!keys.has(k)) {
        c.abort();
        this.inFlight.delete(k);
      }
    }
    this.queue = wanted.filter((f) => !this.textures.has(f.key) && !this.waiting.has(f.key) && !this.inFlight.has(f.key));
    this.pump();
    this.evict(keys);
  }

  private pump(): void {
    while (this.inFlight.size < MAX_IN_FLIGHT && this.queue.length) this.start(this.queue.shift()!);
  }

  private start(f: FrameRef): void {
    const controller = new AbortController();
    const gen = this.generation;
    const model = this.run!.model;
    this.inFlight.set(f.key, controller);
    const base = { cycle: f.cycle, lead: f.lead, model, variable: this.variable };
    const job: Promise<Decoded> =
      this.format === 'values'
        ? this.io.values(base, controller.signal)
        : this.io.image({ ...base, cmp: this.compared?.model, blend: f.blend ? { cycle: f.blend.cycle, lead: f.blend.lead, share: f.blend.weight } : undefined }, controller.signal);
    job.then(
      (d) => {
        if (controller.signal.aborted || gen !== this.generation) return;
        this.inFlight.delete(f.key);
        this.store(f.key, d);
        this.evict(new Set(this.wanted().map((w) => w.key)));
        // A frame fetched ahead waits for the draw that needs it: the map is not drawn again for
        // a picture that stays the same.
        if (this.br && (f.key === this.br.a.key || f.key === this.br.b.key)) this.onChanged();
        this.pump();
      },
      (e: unknown) => {
        if (controller.signal.aborted || gen !== this.generation) return;
        this.inFlight.delete(f.key);
        if (!isAborted(e)) this.onError(e instanceof Error ? e : new Error(String(e)));
        this.pump();
      },
    );
  }

  private store(key: string, d: Decoded): void {
    if (d.values) {
      this.grids.set(key, { grid: decimate(d.values, d.header), used: ++this.clock });
      if (this.grids.size > MAX_GRIDS) {
        let oldest: string | null = null;
        let at = Infinity;
        for (const [k, g] of this.grids) if (g.used < at) [oldest, at] = [k, g.used];
        if (oldest) this.grids.delete(oldest);
      }
    }
    this.waiting.set(key, d);
  }

  private upload(key: string, d: Decoded): void {
    if (!this.gl) return;
    const old = this.textures.get(key);
    if (old) this.textureIO.release(this.gl, old.tex);
    this.textures.set(key, { tex: this.textureIO.upload(this.gl, d), header: d.header, used: ++this.clock });
  }

  private evict(wanted: Set<string>): void {
    if (this.textures.size <= MAX_TEXTURES) return;
    const byAge = [...this.textures].filter(([k]) => !wanted.has(k)).sort((a, b) => a[1].used - b[1].used);
    for (const [k, e] of byAge) {
      if (this.textures.size <= MAX_TEXTURES) break;
      if (this.gl) this.textureIO.release(this.gl, e.tex);
      this.textures.delete(k);
    }
  }

  // The pair to draw: both textures, or the one loaded alone with mix 0; null when neither is.
  frame(): FramePair<T> | null {
    this.flush();
    const br = this.br;
    if (!br) return null;
    const a = this.textures.get(br.a.key);
    const b = this.textures.get(br.b.key);
    const p = this.pair;
    if (a && b) {
      a.used = b.used = ++this.clock;
      p.tex0 = a.tex;
      p.tex1 = b.tex;
      p.h0 = a.header;
      p.h1 = b.header;
      p.mix = br.mix;
      p.lead0 = br.a.lead;
      p.lead1 = br.b.lead;
      return p;
    }
    const one = a ?? b;
    if (!one) return null;
    one.used = ++this.clock;
    p.tex0 = p.tex1 = one.tex;
    p.h0 = p.h1 = one.header;
    p.mix = 0;
    p.lead0 = p.lead1 = a ? br.a.lead : br.b.lead;
    return p;
  }

  grid(): GridPair | null {
    const br = this.br;
    if (!br) return null;
    const a = this.grids.get(br.a.key);
    const b = this.grids.get(br.b.key);
    const p = this.gridPair;
    if (a && b) {
      p.g0 = a.grid;
      p.g1 = b.grid;
      p.mix = br.mix;
      return p;
    }
    const one = a ?? b;
    if (!one) return null;
    p.g0 = p.g1 = one.grid;
    p.mix = 0;
    return p;
  }

  status(): 'idle' | 'ready' | 'loading' {
    if (!this.run || !this.br) return 'idle';
    const loaded = (k: string) => this.textures.has(k) || this.waiting.has(k);
    return loaded(this.br.a.key) && loaded(this.br.b.key) ? 'ready' : 'loading';
  }

  // For tests and the benchmarks.
  get counts() {
    this.flush();
    return { textures: this.textures.size, waiting: this.waiting.size, grids: this.grids.size, inFlight: this.inFlight.size, queued: this.queue.length };
  }

  inFlightKeys(): string[] {
    return [...this.inFlight.keys()];
  }

  hasTexture(key: string): boolean {
    this.flush();
    return this.textures.has(key);
  }

  // Binds the pair for a wind shader: textures on `unit` and `unit + 1`, the mix, the grid's
  // geometry, each frame's u and v ranges and the wrap flag. False when there is nothing to draw.
  bindWind(gl: WebGL2RenderingContext, p: Program, unit: number): boolean {
    this.flush();
    const f = this.frame();
    if (!f) return false;
    this.bindCommon(gl, p, unit, f as unknown as FramePair<WebGLTexture>);
    const a0 = f.h0.min ?? [0, 0];
    const b0 = f.h0.max ?? [0, 0];
    const a1 = f.h1.min ?? [0, 0];
    const b1 = f.h1.max ?? [0, 0];
    gl.uniform4f(p.u('u_uv0'), a0[0] ?? 0, b0[0] ?? 0, a0[1] ?? 0, b0[1] ?? 0);
    gl.uniform4f(p.u('u_uv1'), a1[0] ?? 0, b1[0] ?? 0, a1[1] ?? 0, b1[1] ?? 0);
    return true;
  }

  // For a scalar shader: the byte transfer of the first header (0 values) and its range.
  bindScalar(gl: WebGL2RenderingContext, p: Program, unit: number): boolean {
    this.flush();
    const f = this.frame();
    if (!f) return false;
    this.bindCommon(gl, p, unit, f as unknown as FramePair<WebGLTexture>);
    const png = this.format === 'values' ? null : f.h0.png;
    gl.uniform1i(p.u('u_transfer'), png ? (TRANSFERS[png.transfer] ?? 1) : 0);
    gl.uniform2f(p.u('u_range'), png?.min ?? 0, png?.max ?? 1);
    return true;
  }

  private bindCommon(gl: WebGL2RenderingContext, p: Program, unit: number, f: FramePair<WebGLTexture>): void {
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, f.tex0);
    gl.activeTexture(gl.TEXTURE0 + unit + 1);
    gl.bindTexture(gl.TEXTURE_2D, f.tex1);
    gl.uniform1i(p.u('u_tex0'), unit);
    gl.uniform1i(p.u('u_tex1'), unit + 1);
    gl.uniform1f(p.u('u_mix'), f.mix);
    const h = f.h0;
    gl.uniform4f(p.u('u_geo'), h.lo1, h.la1, h.dx, h.dy);
    gl.uniform2f(p.u('u_size'), h.nx, h.ny);
    gl.uniform1f(p.u('u_wrap'), h.globalGrid ? 1 : 0);
  }

  dispose(): void {
    this.cancelTimer();
    this.clear();
  }
}

// Textures on the GPU: R32F for values, RGB from the image (no premultiplying, no colour-space
// conversion, no flip), nearest sampling, clamped; interpolation is done in the shaders.
export const glTextures: TextureIO<WebGLTexture> = {
  upload(gl, d) {
    const t = createTexture(gl);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    if (d.values) gl.texImage2D(gl.TEXTURE_2D, 0, gl.R32F, d.header.nx, d.header.ny, 0, gl.RED, gl.FLOAT, d.values);
    else if (d.image) {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB8, gl.RGB, gl.UNSIGNED_BYTE, d.image as TexImageSource);
      (d.image as { close?: () => void }).close?.();
    }
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
    gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.BROWSER_DEFAULT_WEBGL);
    return t;
  },
  release(gl, t) {
    gl.deleteTexture(t);
  },
};
