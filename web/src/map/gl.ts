// WebGL helpers shared by the map's custom layers: programs with the map's projection prelude, one
// per projection variant; their failures with fixed texts; the world copies a layer draws.
export interface ShaderData {
  variantName: string;
  vertexShaderPrelude: string;
  define: string;
}

export interface ProjectionDataLike {
  mainMatrix: ArrayLike<number>;
  tileMercatorCoords: ArrayLike<number>;
  clippingPlane: ArrayLike<number>;
  tileOrigin?: ArrayLike<number>;
  tileOriginPosition?: ArrayLike<number>;
  projectionTransition: number;
  fallbackMatrix: ArrayLike<number>;
}

export interface RenderArgs {
  shaderData: ShaderData;
  defaultProjectionData: ProjectionDataLike;
}

function numbered(source: string): string {
  return source
    .split('\n')
    .map((l, i) => `${String(i + 1).padStart(4)}: ${l}`)
    .join('\n');
}

export function compileShader(gl: WebGL2RenderingContext, type: number, source: string): WebGLShader {
  const s = gl.createShader(type);
  if (!s) throw new Error('createShader failed');
  gl.shaderSource(s, source);
  gl.compileShader(s);
  if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
    const log = gl.getShaderInfoLog(s) ?? '';
    gl.deleteShader(s);
    throw new Error(`shader compile failed: ${log}\n${numbered(source)}`);
  }
  return s;
}

export interface Program {
  program: WebGLProgram;
  u(name: string): WebGLUniformLocation | null;
}

export function linkProgram(gl: WebGL2RenderingContext, vs: string, fs: string, feedback?: string[]): Program {
  const v = compileShader(gl, gl.VERTEX_SHADER, vs);
  const f = compileShader(gl, gl.FRAGMENT_SHADER, fs);
  const p = gl.createProgram();
  if (!p) throw new Error('createProgram failed');
  gl.attachShader(p, v);
  gl.attachShader(p, f);
  if (feedback) gl.transformFeedbackVaryings(p, feedback, gl.INTERLEAVED_ATTRIBS);
  gl.linkProgram(p);
  gl.deleteShader(v);
  gl.deleteShader(f);
  if (!gl.getProgramParameter(p, gl.LINK_STATUS)) {
    const log = gl.getProgramInfoLog(p) ?? '';
    gl.deleteProgram(p);
    throw new Error(`program link failed: ${log}`);
  }
  const locations = new Map<string, WebGLUniformLocation | null>();
  return {
    program: p,
    u(name) {
      let l = locations.get(name);
      if (l === undefined) {
        l = gl.getUniformLocation(p, name);
        locations.set(name, l);
      }
      return l;
    },
  };
}

// One program per projection variant the map reports; the vertex source gets the map's prelude.
export class VariantPrograms {
  private readonly programs = new Map<string, Program>();
  constructor(
    private readonly vertex: (prelude: string, define: string) => string,
    private readonly fragment: string,
  ) {}

  get(gl: WebGL2RenderingContext, shader: ShaderData): Program {
    let p = this.programs.get(shader.variantName);
    if (!p) {
      p = linkProgram(gl, this.vertex(shader.vertexShaderPrelude, shader.define), this.fragment);
      this.programs.set(shader.variantName, p);
    }
    return p;
  }

  dispose(gl: WebGL2RenderingContext): void {
    for (const p of this.programs.values()) gl.deleteProgram(p.program);
    this.programs.clear();
  }
}

const mat = new Float32Array(16);
const fallback = new Float32Array(16);

// The uniforms of the map's projection prelude.
export function setProjection(gl: WebGL2RenderingContext, p: Program, d: ProjectionDataLike): void {
  mat.set(d.mainMatrix as ArrayLike<number>);
  gl.uniformMatrix4fv(p.u('u_projection_matrix'), false, mat);
  const t = d.tileMercatorCoords;
  gl.uniform4f(p.u('u_projection_tile_mercator_coords'), t[0], t[1], t[2], t[3]);
  const c = d.clippingPlane;
  gl.uniform4f(p.u('u_projection_clipping_plane'), c[0], c[1], c[2], c[3]);
  const o = d.tileOrigin;
  if (o) gl.uniform4f(p.u('u_projection_tile_origin'), o[0], o[1], o[2], o[3]);
  const op = d.tileOriginPosition;
  if (op) gl.uniform2f(p.u('u_projection_tile_origin_position'), op[0], op[1]);
  gl.uniform1f(p.u('u_projection_transition'), d.projectionTransition);
  fallback.set(d.fallbackMatrix as ArrayLike<number>);
  gl.uniformMatrix4fv(p.u('u_projection_fallback_matrix'), false, fallback);
}

export interface CopiesView {
  isGlobe(): boolean;
  corners(): { lng: number }[];
}

// The whole-number Mercator x offsets between the leftmost and the rightmost screen corner; once
// on the globe. Writes into `out` (no allocation per frame) and returns the count.
export function worldCopies(view: CopiesView, out: Int32Array): number {
  if (view.isGlobe()) {
    out[0] = 0;
    return 1;
  }
  let lo = Infinity;
  let hi = -Infinity;
  for (const c of view.corners()) {
    const k = Math.floor((c.lng + 180) / 360);
    if (k < lo) lo = k;
    if (k > hi) hi = k;
  }
  if (!Number.isFinite(lo)) {
    out[0] = 0;
    return 1;
  }
  let n = 0;
  for (let k = lo; k <= hi && n < out.length; k++) out[n++] = k;
  return n;
}

interface MapLike {
  getProjection(): { type?: unknown } | undefined;
  unproject(p: [number, number]): { lng: number };
  getCanvas(): { clientWidth: number; clientHeight: number };
}

// The map's view for worldCopies().
export function mapCopiesView(map: MapLike): CopiesView {
  const corners: [number, number][] = [
    [0, 0],
    [0, 0],
    [0, 0],
    [0, 0],
  ];
  const got: { lng: number }[] = [{ lng: 0 }, { lng: 0 }, { lng: 0 }, { lng: 0 }];
  return {
    isGlobe: () => map.getProjection()?.type === 'globe',
    corners() {
      const c = map.getCanvas();
      corners[1][0] = c.clientWidth;
      corners[2][1] = c.clientHeight;
      corners[3][0] = c.clientWidth;
      corners[3][1] = c.clientHeight;
      for (let i = 0; i < 4; i++) got[i].lng = map.unproject(corners[i]).lng;
      return got;
    },
  };
}

// A mesh of cols × rows vertices over Mercator x 0..1 and y −0.25..1.25, as triangles (indices).
export function fieldMesh(cols = 181, rows = 101): { vertices: Float32Array; indices: Uint32Array } {
  const vertices = new Float32Array(cols * rows * 2);
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      vertices[(j * cols + i) * 2] = i / (cols - 1);
      vertices[(j * cols + i) * 2 + 1] = -0.25 + (1.5 * j) / (rows - 1);
    }
  }
  const indices = new Uint32Array((cols - 1) * (rows - 1) * 6);
  let k = 0;
  for (let j = 0; j < rows - 1; j++) {
    for (let i = 0; i < cols - 1; i++) {
      const a = j * cols + i;
      const b = a + 1;
      const c = a + cols;
      const d = c + 1;
      indices[k++] = a;
      indices[k++] = c;
      indices[k++] = b;
      indices[k++] = b;
      indices[k++] = c;
      indices[k++] = d;
    }
  }
  return { vertices, indices };
}

export function createTexture(gl: WebGL2RenderingContext): WebGLTexture {
  const t = gl.createTexture();
  if (!t) throw new Error('createTexture failed');
  gl.bindTexture(gl.TEXTURE_2D, t);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return t;
}

// The mesh buffers of a colour field (shared by every layer drawn over it).
export interface MeshBuffers {
  vao: WebGLVertexArrayObject;
  count: number;
}

export function meshBuffers(gl: WebGL2RenderingContext, mesh: { vertices: Float32Array; indices: Uint32Array }, attribute = 0): MeshBuffers {
  const vao = gl.createVertexArray();
  const vb = gl.createBuffer();
  const ib = gl.createBuffer();
  if (!vao || !vb || !ib) throw new Error('quad allocation failed');
  gl.bindVertexArray(vao);
  gl.bindBuffer(gl.ARRAY_BUFFER, vb);
  gl.bufferData(gl.ARRAY_BUFFER, mesh.vertices, gl.STATIC_DRAW);
  gl.enableVertexAttribArray(attribute);
  gl.vertexAttribPointer(attribute, 2, gl.FLOAT, false, 0, 0);
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, ib);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, mesh.indices, gl.STATIC_DRAW);
  gl.bindVertexArray(null);
  return { vao, count: mesh.indices.length };
}

// A screen quad (two triangles of −1..1) for full-screen passes.
export function quadBuffers(gl: WebGL2RenderingContext, attribute = 0): MeshBuffers {
  const vao = gl.createVertexArray();
  const vb = gl.createBuffer();
  if (!vao || !vb) throw new Error('quad allocation failed');
  gl.bindVertexArray(vao);
  gl.bindBuffer(gl.ARRAY_BUFFER, vb);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(attribute);
  gl.vertexAttribPointer(attribute, 2, gl.FLOAT, false, 0, 0);
  gl.bindVertexArray(null);
  return { vao, count: 6 };
}

// GL work outside the map's drawing (a layer's onAdd): the map's cache of GL state is told to
// forget what it believes bound.
export function glChanged(map: unknown): void {
  (map as { painter?: { context?: { setDirty?: () => void } } }).painter?.context?.setDirty?.();
}
