// Common library of every effect: coordinates, hashes and noises, input and analysis-field
// accessors, the volume and studio 3D looks, gradient maps and the premultiplied output rules.
// Positions are uv space (0..1 over the image, y up); vec4 colours are premultiplied RGBA,
// vec3 colours straight unless a name says otherwise. Writes nothing; no main.

#define PI 3.14159265359
#define TAU 6.28318530718

uniform vec2 maxUV;           // covered fraction of the input texture
uniform sampler2D maskField;  // r mask, g soft mask, b wide mask, a luma of the input
uniform vec2 fieldTexel;      // one analysis-field texel in uv units
uniform float beatClock;      // host bars elapsed, fractional
uniform sampler2D motionField; // r motion trail, g raw motion, b luma
uniform sampler2D physField;  // rg body velocity (uv/s), ba spring displacement (uv)
uniform sampler2D stateTex;
uniform vec2 stateTexel;
uniform float stateDt;        // seconds since the previous frame
uniform int stateIter;
uniform sampler2D echoTex0;   // past frames, newest first
uniform sampler2D echoTex1;
uniform sampler2D echoTex2;
uniform sampler2D echoTex3;
uniform vec4 echoAge;         // seconds
uniform int echoCount;
uniform sampler2D preTex;
uniform vec2 preTexel;

// ---- Coordinates: P space is (uv.x * ASPECT, uv.y), height 1 on any frame shape.

#define ASPECT (resolution.x / max(resolution.y, 1.0))
#define PX (1.0 / max(resolution.y, 1.0))

vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT, uv.y); }
vec2 toUV(vec2 P) { return vec2(P.x / ASPECT, P.y); }

// Counter-clockwise turn by a radians.
mat2 rot2(float a) {
    float c = cos(a);
    float s = sin(a);
    return mat2(c, s, -s, c);
}

// ---- Hashes: real-valued inputs, results in [0, 1).

float hash11(float p) {
    float q = fract(0.1031 * p);
    q = q * (q + 33.33);
    q = q * (q + q);
    return fract(q);
}

float hash21(vec2 p) {
    vec3 t = fract(vec3(p.x, p.y, p.x) * 0.1031);
    t += dot(t, t.yzx + 33.33);
    return fract((t.x + t.y) * t.z);
}

vec2 hash22(vec2 p) {
    vec3 t = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    t += dot(t, t.yzx + 33.33);
    return vec2(fract((t.x + t.y) * t.z), fract((t.x + t.z) * t.y));
}

vec3 hash32(vec2 p) {
    vec3 t = fract(vec3(p.x, p.y, p.x) * vec3(0.1031, 0.1030, 0.0973));
    t += dot(t, t.yxz + 33.33);
    return vec3(fract((t.x + t.y) * t.z), fract((t.x + t.z) * t.y), fract((t.y + t.z) * t.x));
}

// ---- Noises.

float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x),
               mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x), u.y);
}

vec3 _m289(vec3 x) { return x - floor(x / 289.0) * 289.0; }
vec4 _m289(vec4 x) { return x - floor(x / 289.0) * 289.0; }
vec4 _perm(vec4 x) { return _m289((34.0 * x + 1.0) * x); }
// First-order approximation of the inverse square root near the gradients' squared lengths.
vec4 _tis(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }

// 3D simplex noise, about -1..1; table-free, gradients on a 7 x 7 grid folded onto an octahedron.
float snoise(vec3 v) {
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);

    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - 0.5;

    i = _m289(i);
    vec4 h = _perm(_perm(_perm(i.z + vec4(0.0, i1.z, i2.z, 1.0))
                         + i.y + vec4(0.0, i1.y, i2.y, 1.0))
                   + i.x + vec4(0.0, i1.x, i2.x, 1.0));

    const float n = 0.142857142857; // 1/7
    vec4 j = h - 49.0 * floor(h / 49.0);
    vec4 jx = floor(j / 7.0);
    vec4 jy = floor(j - 7.0 * jx);
    vec4 gx = jx * (2.0 * n) + (0.5 * n - 1.0);
    vec4 gy = jy * (2.0 * n) + (0.5 * n - 1.0);
    vec4 gz = 1.0 - abs(gx) - abs(gy);

    // Fold the lower half of the octahedron: where gz <= 0, x and y move one step toward zero.
    vec4 under = step(gz, vec4(0.0));
    vec4 sx = floor(gx) * 2.0 + 1.0;
    vec4 sy = floor(gy) * 2.0 + 1.0;
    gx -= sx * under;
    gy -= sy * under;

    vec3 p0 = vec3(gx.x, gy.x, gz.x);
    vec3 p1 = vec3(gx.y, gy.y, gz.y);
    vec3 p2 = vec3(gx.z, gy.z, gz.z);
    vec3 p3 = vec3(gx.w, gy.w, gz.w);
    vec4 norm = _tis(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;

    vec4 m = max(0.6 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    m = m * m;
    return 42.0 * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

// Five value-noise octaves, in [0, 1).
float fbm2(vec2 p) {
    mat2 r = rot2(0.5);
    float sum = 0.0;
    float amp = 0.5;
    for (int o = 0; o < 5; ++o) {
        sum += amp * vnoise(p);
        p = r * p * 2.03 + 11.7;
        amp *= 0.5;
    }
    return sum / 0.96875;
}

// Four simplex octaves, about 0..1.
float fbm3(vec3 p) {
    float sum = 0.0;
    float amp = 0.5;
    for (int o = 0; o < 4; ++o) {
        sum += amp * snoise(p);
        p = 2.02 * p + vec3(5.1, 1.7, 9.3);
        amp *= 0.5;
    }
    return 0.5 + 0.5 * sum / 0.9375;
}

// ---- Colour.

// Rec. 601 luma of a straight colour.
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Four-stop gradient map, t in 0..1.
vec3 grad4(float t, vec3 a, vec3 b, vec3 c, vec3 d) {
    t = clamp(t, 0.0, 1.0) * 3.0;
    if (t < 1.0) return mix(a, b, t);
    if (t < 2.0) return mix(b, c, t - 1.0);
    return mix(c, d, t - 2.0);
}

// 0xRRGGBB to straight rgb in 0..1.
vec3 hex(int h) {
    return vec3(float((h >> 16) & 255), float((h >> 8) & 255), float(h & 255)) / 255.0;
}

// ---- Input and field access; every position is clamped to the image first, so reads
// beyond it repeat the border.

// The image covers only maxUV of the input texture.
// Texture coordinate of uv position p in the input. Held half a texel inside the image, so an
// input texture larger than its image never blends its padding into the border pixels; for an
// exact-size texture this reads exactly what clamping to the edge reads.
vec2 fxInputCoord(vec2 p) {
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    return clamp(clamp(p, 0.0, 1.0) * maxUV, halfTexel, max(maxUV - halfTexel, halfTexel));
}

vec4 srcPM(vec2 p) { return texture(inputTexture, fxInputCoord(p)); }

vec3 srcRGB(vec2 p) {
    vec4 c = srcPM(p);
    return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
}

// The Mask_Source option that keys the subject by luma (MaskSourceOption::LumaKey).
const int fxMaskSourceLumaKey = 1;

// Full-resolution subject mask, keyed like the low-resolution mask field.
float maskAt(vec2 p) {
    if (Scope < 0.5) return 1.0;
    vec4 c = srcPM(p);
    if (int(Mask_Source + 0.5) == fxMaskSourceLumaKey) {
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(s)) * step(1e-4, c.a);
    }
    return c.a;
}

vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }
vec4 motionAt(vec2 p) { return texture(motionField, clamp(p, 0.0, 1.0)); }
vec2 bodyVel(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).rg; }
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }
vec4 stateAt(vec2 p) { return texture(stateTex, clamp(p, 0.0, 1.0)); }
vec4 preAt(vec2 p) { return texture(preTex, clamp(p, 0.0, 1.0)); }

// Unfiltered texel under p, so per-cell data never blends with a neighbouring cell.
vec4 stateCell(vec2 p) {
    ivec2 size = textureSize(stateTex, 0);
    ivec2 ij = clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(size)), ivec2(0), size - 1);
    return texelFetch(stateTex, ij, 0);
}
vec4 preCell(vec2 p) {
    ivec2 size = textureSize(preTex, 0);
    ivec2 ij = clamp(ivec2(clamp(p, 0.0, 1.0) * vec2(size)), ivec2(0), size - 1);
    return texelFetch(preTex, ij, 0);
}

// Past frame i (0 newest); any index above 2 reads the oldest.
vec4 echoAt(int i, vec2 p) {
    vec2 q = clamp(p, 0.0, 1.0);
    if (i == 0) return texture(echoTex0, q);
    if (i == 1) return texture(echoTex1, q);
    if (i == 2) return texture(echoTex2, q);
    return texture(echoTex3, q);
}

// Gradient of one maskField channel (0..3 = r, g, b, a) in uv units; on the mask channels it
// points into the subject.
vec2 fieldGrad(vec2 p, int ch) {
    vec2 e = 1.5 * fieldTexel;
    int c = clamp(ch, 0, 3);
    float dx = field(p + vec2(e.x, 0.0))[c] - field(p - vec2(e.x, 0.0))[c];
    float dy = field(p + vec2(0.0, e.y))[c] - field(p - vec2(0.0, e.y))[c];
    return vec2(dx / (2.0 * e.x), dy / (2.0 * e.y));
}

// ---- Physics in P space.

// P units per second, gain 1.6.
vec2 bodyVelP(vec2 p) {
    vec2 v = bodyVel(p);
    return vec2(1.6 * v.x * ASPECT, 1.6 * v.y);
}

// The spring's lag and overshoot in P units, scaled by the Inertia parameter.
vec2 inertiaP(vec2 p) {
    vec2 d = inertiaD(p);
    return vec2(d.x * ASPECT, d.y) * Inertia;
}

// ---- Output rules.

// Straight colour and coverage to premultiplied.
vec4 outPM(vec3 c, float a) {
    a = clamp(a, 0.0, 1.0);
    return vec4(clamp(c, 0.0, 1.0) * a, a);
}

// Valid premultiplied colour for the host's compositing: finite, 0..1, rgb <= a.
vec4 safePM(vec4 c) {
    if (any(isnan(c)) || any(isinf(c))) return vec4(0.0);
    c = clamp(c, 0.0, 1.0);
    c.rgb = min(c.rgb, vec3(c.a));
    return c;
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// Lays a premultiplied overlay over a straight colour with coverage, both updated in place;
// dividing by the new coverage keeps soft edges right over transparent areas.
void hudOver(inout vec3 col, inout float alpha, vec4 hud) {
    float na = hud.a + alpha * (1.0 - hud.a);
    if (na > 1e-4) col = (hud.rgb + col * alpha * (1.0 - hud.a)) / na;
    alpha = na;
}

// ---- Volume look: shading of a rounded, lit body taken from the mask field.

// The wide and soft blurred masks act as an inflated height field.
float fxBodyHeight(vec4 f) { return 0.65 * f.b + 0.35 * f.g; }

// Straight colour in, straight colour out. A flat field (normal facing the viewer, wide mask
// above 0.98) keeps the colour at any amount: the diffuse and specular terms are measured
// against their flat-surface values.
vec3 vol3D(vec3 col, vec2 p, float amt) {
    if (amt <= 0.001) return col;
    vec2 e = 2.0 * fieldTexel;
    vec4 F = field(p);
    vec4 Fx1 = field(p + vec2(e.x, 0.0));
    vec4 Fx0 = field(p - vec2(e.x, 0.0));
    vec4 Fy1 = field(p + vec2(0.0, e.y));
    vec4 Fy0 = field(p - vec2(0.0, e.y));

    // Plain differences, not divided by the tap distance.
    vec2 gB = vec2(fxBodyHeight(Fx1) - fxBodyHeight(Fx0), fxBodyHeight(Fy1) - fxBodyHeight(Fy0));
    vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    vec2 gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
    vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));

    vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
    vec3 Hh = normalize(Ld + vec3(0.0, 0.0, 1.0));
    float flatD = 0.3 + Ld.z;
    float flatS = pow(Hh.z, 40.0);

    float dif = (0.3 + clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
    float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
    float spc = max(pow(clamp(dot(N, Hh), 0.0, 1.0), 40.0) - flatS, 0.0);
    float ao = F.b > 0.98 ? 1.0 : 0.55 + 0.45 * smoothstep(0.0, 0.6, F.b);

    vec3 lit = col * dif * ao + (0.6 * col + 0.4) * rim * 0.7 + vec3(spc) * 0.55;
    return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
}

// Premultiplied in and out; alpha unchanged.
vec4 vol3DPM(vec4 pm, vec2 p, float amt) {
    vec3 s = pm.a > 1e-4 ? pm.rgb / pm.a : vec3(0.0);
    return vec4(vol3D(s, p, amt) * pm.a, pm.a);
}

// ---- Studio 3D.

// Premultiplied glossy tube along the level line b = cb of the wide mask.
vec4 rimTube3(vec2 p, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset, float lumpy) {
    if (width <= 0.001) return vec4(0.0);
    float hw = 0.05 + 0.14 * width;
    float cb = 0.5 + 0.2 * inset;

    float nz = (fbm2(toP(p) * 7.0 + vec2(0.0, 0.1 * time)) - 0.5) * lumpy * 1.2;
    float w = 1.0 - abs(field(p).b - cb) / hw + nz;
    if (w <= 0.0) return vec4(0.0);

    vec2 e = 1.5 * fieldTexel;
    float wx = abs(field(p + vec2(e.x, 0.0)).b - cb) - abs(field(p - vec2(e.x, 0.0)).b - cb);
    float wy = abs(field(p + vec2(0.0, e.y)).b - cb) - abs(field(p - vec2(0.0, e.y)).b - cb);

    float prof = sqrt(clamp(w, 0.0, 1.0));
    vec3 N = normalize(vec3(vec2(wx, wy) / hw * 5.0 / max(prof, 0.2) + 0.6 * vec2(nz), 1.0));
    vec3 Ld = normalize(vec3(-0.4, 0.6, 0.7));
    float df = max(dot(N, Ld), 0.0);
    float sp = pow(max(dot(reflect(-Ld, N), vec3(0.0, 0.0, 1.0)), 0.0), 20.0 + 60.0 * gloss);
    float fr = (1.0 - N.z) * (1.0 - N.z);

    vec3 colour = mix(c0, c1, df) * (0.45 + 0.7 * df) + hi * sp * (0.4 + gloss) + c1 * fr * 0.35;
    float al = smoothstep(0.0, 0.15, w);
    return vec4(colour * al, al);
}

// Premultiplied effect colour to a premultiplied lit relief object with a tube edge and a
// drop shadow; relief, edge and shadow are strengths in 0..1.
vec4 make3DPM(vec4 fx, vec2 p, float relief, float edge, float shadow) {
    vec2 e = 2.0 * fieldTexel;
    vec4 F = field(p);
    vec4 Fx1 = field(p + vec2(e.x, 0.0));
    vec4 Fx0 = field(p - vec2(e.x, 0.0));
    vec4 Fy1 = field(p + vec2(0.0, e.y));
    vec4 Fy0 = field(p - vec2(0.0, e.y));
    vec2 gB = vec2(fxBodyHeight(Fx1) - fxBodyHeight(Fx0), fxBodyHeight(Fy1) - fxBodyHeight(Fy0));
    vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
    vec3 N = normalize(vec3(-(7.5 * gB + 2.2 * gL) * relief, 1.0));

    vec3 c = fx.a > 1e-4 ? fx.rgb / fx.a : vec3(0.0);
    float cm = max(c.r, max(c.g, c.b));
    vec3 hueC = cm > 1e-3 ? c / cm : vec3(1.0);

    // The key light swings with the body so reflections slide as on a turning object.
    vec2 bv = 1.6 * bodyVel(p);
    vec3 Lk = normalize(vec3(-0.45 - 0.5 * bv.x, 0.62 - 0.5 * bv.y, 0.62));
    vec3 Lr = normalize(vec3(0.75, 0.25, -0.35));
    vec3 Lf = normalize(vec3(0.5, -0.3, 0.8));
    vec3 Hk = normalize(Lk + vec3(0.0, 0.0, 1.0));

    float dk = max(dot(N, Lk), 0.0);
    float df = max(dot(N, Lf), 0.0);
    float wrapR = clamp((dot(N, Lr) + 0.55) / 1.55, 0.0, 1.0);
    float fres = pow(1.0 - max(N.z, 0.0), 2.5);
    float nh = max(dot(N, Hk), 0.0);
    float coat = pow(nh, 110.0);
    float broad = pow(nh, 14.0);
    float ao = mix(0.55, 1.0, smoothstep(0.45, 0.92, F.b));

    vec3 lit = c * (vec3(1.0, 0.96, 0.9) * dk + vec3(0.75, 0.85, 1.0) * 0.28 * df + 0.4) * ao
             + vec3(1.0, 0.97, 0.92) * (0.95 * coat + 0.18 * broad)
             + mix(vec3(0.65, 0.8, 1.0), hueC, 0.65) * fres * wrapR * 0.9;
    // Filmic tone map, then a slight push away from grey to keep the effect's colours vivid.
    lit = 1.0 - exp(-1.7 * lit);
    lit = mix(vec3(luma(lit)), lit, 1.18);

    vec4 body = vec4(mix(c, lit, clamp(1.1 * relief, 0.0, 1.0)) * fx.a, fx.a);

    // Tube tint: the effect's colour where it covers, else the source just inside the outline.
    vec2 g = fieldGrad(p, 2);
    vec2 inw = length(g) > 1e-3 ? normalize(g) * 0.015 : vec2(0.0);
    vec4 s4 = srcPM(p + inw);
    vec3 tint = fx.a > 0.25 ? c : (s4.a > 1e-3 ? s4.rgb / s4.a : vec3(0.6));
    vec4 rim = rimTube3(p, edge, 0.3 * tint, 1.15 * tint + 0.05, vec3(1.0), 0.9, 0.35, 0.55);
    vec4 res = over(rim, body);

    // Soft drop shadow and tight contact shadow, read up and to the left of the pixel.
    float sh = 0.55 * smoothstep(0.05, 0.55, field(p - vec2(0.02, -0.032)).b)
             + 0.35 * smoothstep(0.3, 0.6, field(p - vec2(0.004, -0.006)).b);
    return over(res, vec4(0.0, 0.0, 0.0, clamp(sh * shadow, 0.0, 0.9) * (1.0 - res.a)));
}

// No text-and-logo overlay kit: FX_BRAND is always 0 here, so nothing would reach a pixel.
