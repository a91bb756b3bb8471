// The land mask behind "sea only": land triangulated in a module worker (mask-worker.ts), drawn
// in white into a one-channel texture the size of the drawing buffer whenever the view, the size,
// the level or its data changed, and sampled by the weather shaders at each fragment's screen
// position. From the coast-archive zoom the map's own `land-cover` layer covers the layers that
// allow it.
import { VariantPrograms, createTexture, mapCopiesView, setProjection, worldCopies, type Program, type RenderArgs } from './gl';
import { maskLevel, type MaskLevel } from './mask-geometry';

// For any shader: land at a position in drawing-buffer pixels (origin bottom left). A macro, not
// a function: a software GPU (SwiftShader) read the mask wrongly from inside a function.
export const MASK_AT_GLSL = `
uniform sampler2D u_mask;
uniform vec2 u_mask_size;
uniform float u_mask_on;
#define onLandAt(fc) (u_mask_on * textureLod(u_mask, (fc) / u_mask_size, 0.0).r > 0.5)
`;

// For fragment shaders: land under the fragment.
export const MASK_GLSL = `${MASK_AT_GLSL}
#define onLand() onLandAt(gl_FragCoord.xy)
`;

const vertex = (prelude: string, define: string) => `#version 300 es
precision highp float;
${prelude}
${define}
layout(location = 0) in vec2 a_pos;
uniform float u_offset;
void main() {
  gl_Position = projectTile(vec2(a_pos.x + u_offset, a_pos.y));
}`;

const fragment = `#version 300 es
precision highp float;
out vec4 colour;
void main() { colour = vec4(1.0); }`;

interface Level {
  vertices: Float32Array | null; // waiting for a context
  buffer: WebGLBuffer | null;
  vao: WebGLVertexArrayObject | null;
  count: number;
}

export interface MaskMap {
  getZoom(): number;
  getProjection(): { type?: unknown } | undefined;
  unproject(p: [number, number]): { lng: number };
  getCanvas(): { clientWidth: number; clientHeight: number };
}

export class LandMask {
  enabled = false;
  detailActive = false;
  coverZoom: number | null = null;
  onChanged: () => void = () => {};
  private worker: Worker | null = null;
  private readonly levels = new Map<MaskLevel, Level>();
  private gl: WebGL2RenderingContext | null = null;
  private readonly programs = new VariantPrograms(vertex, fragment);
  private texture: WebGLTexture | null = null;
  private framebuffer: WebGLFramebuffer | null = null;
  private width = 0;
  private height = 0;
  private readonly lastView = new Float64Array(17);
  private lastLevel: MaskLevel | null = null;
  private version = 0;
  private drawnVersion = -1;
  private readonly copies = new Int32Array(8);
  private readonly viewport = new Int32Array(4);

  private post(message: unknown): void {
    if (!this.worker) {
      this.worker = new Worker(new URL('./mask-worker.ts', import.meta.url), { type: 'module', name: 'zel-mask' });
      this.worker.onmessage = (e: MessageEvent<{ level: MaskLevel; vertices?: Float32Array; triangles?: number; error?: string }>) => {
        if (e.data.error !== undefined) console.error('land mask worker', e.data.error);
        else if (e.data.vertices) this.receive(e.data.level, e.data.vertices);
      };
      this.worker.onerror = (e) => console.error('land mask worker', e.message);
    }
    this.worker.postMessage(message);
  }

  loadPolygons(level: '110m' | '50m', polygons: unknown): void {
    this.post({ level, polygons });
  }

  loadUrl(level: '10m', url: string): void {
    this.post({ level, url: new URL(url, location.origin).href });
  }

  // Vertex data from the worker (or a test): uploaded now, or on attach.
  receive(level: MaskLevel, vertices: Float32Array): void {
    const old = this.levels.get(level);
    if (old && this.gl) this.release(this.gl, old);
    // Uploaded while the map draws (update), where it expects its GL state to change.
    this.levels.set(level, { vertices, buffer: null, vao: null, count: vertices.length / 2 });
    this.version++;
    this.onChanged();
  }

  isLoaded(level: MaskLevel): boolean {
    return this.levels.has(level);
  }

  attach(gl: WebGL2RenderingContext): void {
    if (this.gl === gl) return;
    this.gl = gl;
    this.texture = null;
    this.framebuffer = null;
    this.width = this.height = 0;
    this.drawnVersion = -1;
  }

  private upload(gl: WebGL2RenderingContext, l: Level): void {
    if (!l.vertices) return;
    const buffer = gl.createBuffer();
    const vao = gl.createVertexArray();
    if (!buffer || !vao) throw new Error('land mask allocation failed');
    gl.bindVertexArray(vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.bufferData(gl.ARRAY_BUFFER, l.vertices, gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.bindVertexArray(null);
    if (gl.getError() === gl.OUT_OF_MEMORY) throw new Error('land mask allocation failed');
    l.buffer = buffer;
    l.vao = vao;
    l.vertices = null;
  }

  private release(gl: WebGL2RenderingContext, l: Level): void {
    if (l.buffer) gl.deleteBuffer(l.buffer);
    if (l.vao) gl.deleteVertexArray(l.vao);
  }

  // Whether the mask applies to a layer at the map's zoom.
  applies(zoom: number, archiveCovers: boolean): boolean {
    if (!this.enabled) return false;
    if (!maskLevel(zoom, this.detailActive, (l) => this.levels.has(l))) return false;
    return !(archiveCovers && this.coverZoom !== null && zoom >= this.coverZoom);
  }

  // Redraws the texture when the size, the view, the level or its data changed.
  private update(gl: WebGL2RenderingContext, args: RenderArgs, map: MaskMap): void {
    const level = maskLevel(map.getZoom(), this.detailActive, (l) => this.levels.has(l));
    if (!level) return;
    const data = this.levels.get(level)!;
    if (data.vertices) this.upload(gl, data);
    const w = gl.drawingBufferWidth;
    const h = gl.drawingBufferHeight;
    const m = args.defaultProjectionData.mainMatrix;
    let same = w === this.width && h === this.height && level === this.lastLevel && this.drawnVersion === this.version && this.texture !== null;
    for (let i = 0; i < 16; i++) if (this.lastView[i] !== m[i]) same = false;
    if (this.lastView[16] !== args.defaultProjectionData.projectionTransition) same = false;
    if (same) return;
    for (let i = 0; i < 16; i++) this.lastView[i] = m[i];
    this.lastView[16] = args.defaultProjectionData.projectionTransition;
    this.lastLevel = level;
    this.drawnVersion = this.version;
    if (!this.texture || w !== this.width || h !== this.height) {
      if (this.texture) gl.deleteTexture(this.texture);
      if (this.framebuffer) gl.deleteFramebuffer(this.framebuffer);
      this.texture = createTexture(gl);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8, w, h, 0, gl.RED, gl.UNSIGNED_BYTE, null);
      this.framebuffer = gl.createFramebuffer();
      if (!this.framebuffer) throw new Error('land mask allocation failed');
      gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, this.texture, 0);
      this.width = w;
      this.height = h;
    }
    // The map's state, put back afterwards.
    const fb = gl.getParameter(gl.FRAMEBUFFER_BINDING) as WebGLFramebuffer | null;
    const vp = gl.getParameter(gl.VIEWPORT) as Int32Array;
    this.viewport.set(vp);
    const blend = gl.isEnabled(gl.BLEND);
    const depth = gl.isEnabled(gl.DEPTH_TEST);
    const stencil = gl.isEnabled(gl.STENCIL_TEST);
    const cull = gl.isEnabled(gl.CULL_FACE);
    gl.bindFramebuffer(gl.FRAMEBUFFER, this.framebuffer);
    gl.viewport(0, 0, w, h);
    gl.disable(gl.BLEND);
    gl.disable(gl.DEPTH_TEST);
    gl.disable(gl.STENCIL_TEST);
    gl.disable(gl.CULL_FACE);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    const p: Program = this.programs.get(gl, args.shaderData);
    gl.useProgram(p.program);
    setProjection(gl, p, args.defaultProjectionData);
    const l = this.levels.get(level)!;
    gl.bindVertexArray(l.vao);
    const n = worldCopies(mapCopiesView(map), this.copies);
    for (let i = 0; i < n; i++) {
      gl.uniform1f(p.u('u_offset'), this.copies[i]);
      gl.drawArrays(gl.TRIANGLES, 0, l.count);
    }
    gl.bindVertexArray(null);
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.viewport(this.viewport[0], this.viewport[1], this.viewport[2], this.viewport[3]);
    if (blend) gl.enable(gl.BLEND);
    if (depth) gl.enable(gl.DEPTH_TEST);
    if (stencil) gl.enable(gl.STENCIL_TEST);
    if (cull) gl.enable(gl.CULL_FACE);
  }

  // Before a weather program draws: the mask uniforms and its texture on `unit`.
  bind(gl: WebGL2RenderingContext, p: Program, args: RenderArgs, map: MaskMap, unit: number, archiveCovers: boolean): void {
    const on = this.applies(map.getZoom(), archiveCovers);
    if (on) this.update(gl, args, map);
    gl.useProgram(p.program);
    const ready = on && this.texture !== null;
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, ready ? this.texture : null);
    gl.uniform1i(p.u('u_mask'), unit);
    gl.uniform2f(p.u('u_mask_size'), this.width || 1, this.height || 1);
    gl.uniform1f(p.u('u_mask_on'), ready ? 1 : 0);
  }

  dispose(): void {
    const gl = this.gl;
    if (gl) {
      this.programs.dispose(gl);
      for (const l of this.levels.values()) this.release(gl, l);
      if (this.texture) gl.deleteTexture(this.texture);
      if (this.framebuffer) gl.deleteFramebuffer(this.framebuffer);
    }
    this.levels.clear();
    this.worker?.terminate();
    this.worker = null;
  }
}

export const landMask = new LandMask();
