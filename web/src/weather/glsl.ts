// GLSL shared by the weather layers: Mercator to longitude/latitude, and the reading of a grid pair
// (the same rules as grid.ts): nothing beyond ±80°, regional grids only inside their box (a
// negative column tried 360° further east), global grids wrapped, bilinear from exact texel reads.
export const MERC_GLSL = `
const float PI_W = 3.141592653589793;
vec2 mercToLonLat(vec2 m) {
  return vec2(m.x * 360.0 - 180.0, degrees(atan(sinh(PI_W * (1.0 - 2.0 * m.y)))));
}
vec2 lonLatToMerc(vec2 ll) {
  float phi = radians(clamp(ll.y, -89.99, 89.99));
  return vec2((ll.x + 180.0) / 360.0, 0.5 - log(tan(PI_W / 4.0 + phi / 2.0)) / (2.0 * PI_W));
}
`;

export const GRID_GLSL = `
uniform sampler2D u_tex0;
uniform sampler2D u_tex1;
uniform float u_mix;
uniform vec4 u_geo;   // lo1, la1, dx, dy
uniform vec2 u_size;  // nx, ny
uniform float u_wrap; // 1 on a global grid
bool gridPos(vec2 ll, out vec2 cr) {
  if (abs(ll.y) > 80.0) return false;
  float c = (ll.x - u_geo.x) / u_geo.z;
  float r = (u_geo.y - ll.y) / u_geo.w;
  if (u_wrap < 0.5) {
    if (c < 0.0) {
      float e = (ll.x + 360.0 - u_geo.x) / u_geo.z;
      if (e <= u_size.x - 1.0) c = e;
    }
    if (c < 0.0 || c > u_size.x - 1.0 || r < 0.0 || r > u_size.y - 1.0) return false;
  } else {
    c = mod(c, u_size.x);
    if (r < 0.0 || r > u_size.y - 1.0) return false;
  }
  cr = vec2(c, r);
  return true;
}
// The four surrounding grid points: columns c0, c1 and rows r0, r1; the fractions in f.
ivec4 gridCorners(vec2 cr, out vec2 f) {
  vec2 i0 = floor(cr);
  f = cr - i0;
  int nx = int(u_size.x);
  int ny = int(u_size.y);
  int c0 = int(i0.x);
  int c1 = c0 + 1;
  if (u_wrap > 0.5) {
    // gridPos has wrapped the column into [0, nx] already, so one turn back is enough: cheaper
    // than the integer remainder, which a software GPU works out lane by lane.
    if (c0 >= nx) c0 -= nx;
    if (c1 >= nx) c1 -= nx;
  } else {
    c0 = clamp(c0, 0, nx - 1);
    c1 = clamp(c1, 0, nx - 1);
  }
  int r0 = clamp(int(i0.y), 0, ny - 1);
  int r1 = clamp(int(i0.y) + 1, 0, ny - 1);
  return ivec4(c0, c1, r0, r1);
}
`;

export const WIND_GLSL = `
uniform vec4 u_uv0; // min u, max u, min v, max v of frame 0
uniform vec4 u_uv1;
vec2 windFrame(sampler2D t, vec4 uv, ivec4 k, vec2 f) {
  vec2 a = texelFetch(t, ivec2(k.x, k.z), 0).rg;
  vec2 b = texelFetch(t, ivec2(k.y, k.z), 0).rg;
  vec2 c = texelFetch(t, ivec2(k.x, k.w), 0).rg;
  vec2 d = texelFetch(t, ivec2(k.y, k.w), 0).rg;
  vec2 n = mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
  return vec2(uv.x + (uv.y - uv.x) * n.x, uv.z + (uv.w - uv.z) * n.y);
}
// u east, v north in m/s; false where there is no data.
bool windAt(vec2 ll, out vec2 w) {
  vec2 cr;
  if (!gridPos(ll, cr)) return false;
  vec2 f;
  ivec4 k = gridCorners(cr, f);
  w = windFrame(u_tex0, u_uv0, k, f);
  if (u_mix > 0.0) w = mix(w, windFrame(u_tex1, u_uv1, k, f), u_mix);
  return true;
}
`;

export const SCALAR_GLSL = `
uniform int u_transfer; // 0 values, 1 linear, 2 log, 3 signed
uniform vec2 u_range;
float decodeByte(float b) {
  if (u_transfer == 1) return u_range.x + (u_range.y - u_range.x) * b / 255.0;
  if (u_transfer == 2) return b < 0.5 ? 0.0 : u_range.x * pow(u_range.y / u_range.x, (b - 1.0) / 254.0);
  return u_range.x + (u_range.y - u_range.x) * (b - 1.0) / 254.0;
}
bool scalarFrame(sampler2D t, ivec4 k, vec2 f, out float v) {
  float a = texelFetch(t, ivec2(k.x, k.z), 0).r;
  float b = texelFetch(t, ivec2(k.y, k.z), 0).r;
  float c = texelFetch(t, ivec2(k.x, k.w), 0).r;
  float d = texelFetch(t, ivec2(k.y, k.w), 0).r;
  if (u_transfer != 0) {
    a = floor(a * 255.0 + 0.5);
    b = floor(b * 255.0 + 0.5);
    c = floor(c * 255.0 + 0.5);
    d = floor(d * 255.0 + 0.5);
    if (u_transfer == 3 && (a < 0.5 || b < 0.5 || c < 0.5 || d < 0.5)) return false;
    a = decodeByte(a);
    b = decodeByte(b);
    c = decodeByte(c);
    d = decodeByte(d);
  }
  v = mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
  return true;
}
bool scalarAt(vec2 ll, out float v) {
  vec2 cr;
  if (!gridPos(ll, cr)) return false;
  vec2 f;
  ivec4 k = gridCorners(cr, f);
  if (!scalarFrame(u_tex0, k, f, v)) return false;
  if (u_mix > 0.0) {
    float v1;
    if (!scalarFrame(u_tex1, k, f, v1)) return false;
    v = mix(v, v1, u_mix);
  }
  return true;
}
`;
