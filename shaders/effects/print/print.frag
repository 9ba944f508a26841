// Print effect: turns the input into a retro print of two to six inks with grain, a dot
// screen and ink lines. Reads the premultiplied input at i_uv (0..maxUV, so uv = i_uv / maxUV);
// writes fragColor, premultiplied, with the source's coverage.

// ---- Helpers shared by the effects of the category.

// Opens every category effect: uv (image space), P (aspect space), tx (one pixel in uv),
// s4 the premultiplied source, a its alpha, s its straight colour, L its luma. One line: a
// macro continued with a backslash is GLSL 4.20, and strict 4.10 compilers reject it.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = srcPM(uv); float a = s4.a; vec3 s = a > 1e-4 ? s4.rgb / a : vec3(0.0); float L = luma(s);

vec3 S(vec2 p) { return srcRGB(p); }
float LU(vec2 p) { return luma(srcRGB(p)); }

// Counter that steps r times per second.
float tick(float r) { return floor(time * r); }

// Per-pixel noise in -amt/2..amt/2 that changes every frame.
float grain(float amt) { return (hash21(gl_FragCoord.xy + fract(time * 13.7) * 97.0) - 0.5) * amt; }

// Branch-free hue, saturation, value of a straight colour.
vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + 1e-10)), d / (q.x + 1e-10), q.x);
}

vec3 hsv2rgb(vec3 c) {
    vec3 k = clamp(abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z * mix(vec3(1.0), k, c.y);
}

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

float contrastF(float v, float c) { return clamp((v - 0.5) * (1.0 + 2.0 * c) + 0.5, 0.0, 1.0); }

// Sobel edge strength of the luma, taps r pixels apart (y up).
float edgeMag(vec2 uv, float r) {
    vec2 o = r / resolution;
    float tl = LU(uv + vec2(-o.x, o.y));
    float tc = LU(uv + vec2(0.0, o.y));
    float tr = LU(uv + vec2(o.x, o.y));
    float ml = LU(uv + vec2(-o.x, 0.0));
    float mr = LU(uv + vec2(o.x, 0.0));
    float bl = LU(uv + vec2(-o.x, -o.y));
    float bc = LU(uv + vec2(0.0, -o.y));
    float br = LU(uv + vec2(o.x, -o.y));
    float gx = (tr + 2.0 * mr + br) - (tl + 2.0 * ml + bl);
    float gy = (tl + 2.0 * tc + tr) - (bl + 2.0 * bc + br);
    return length(vec2(gx, gy));
}

// Ring blur of the straight colour, r in pixels: centre weight 2, eight directions with one tap
// at r (weight 1) and one at r / 2 (weight 1.5); total weight 22.
vec3 blurR(vec2 uv, float r) {
    vec3 acc = 2.0 * S(uv);
    for (int i = 0; i < 8; ++i) {
        float ang = float(i) * 0.785398 + 0.39;
        vec2 d = vec2(cos(ang), sin(ang)) * r / resolution;
        acc += S(uv + d) + 1.5 * S(uv + 0.5 * d);
    }
    return acc / 22.0;
}

// Voronoi distances: nearest (x) and second nearest (y) feature point of the 3 x 3 cells
// around q, one point per cell.
vec2 vor(vec2 q) {
    vec2 base = floor(q);
    float d1 = 9.0;
    float d2 = 9.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 cell = base + vec2(float(i), float(j));
            float d = length(q - (cell + hash22(cell)));
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else if (d < d2) {
                d2 = d;
            }
        }
    }
    return vec2(d1, d2);
}

// Common output stage: optional volume look, blend with the source by Mix (colour and
// coverage alike), then the premultiplied guard. col is straight, alpha the print's coverage.
vec4 finish(vec3 col, float alpha, vec2 uv) {
    vec4 o = srcPM(uv);
    vec3 orig = o.a > 1e-4 ? o.rgb / o.a : vec3(0.0);
    vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
    float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
    return safePM(vec4(c * aa, aa));
}

// ---- Ink table: six inks per palette, darkest first (Wildfire, Sunset, Teal, Sepia).

const int RP[24] = int[24](
    0x0a0a05, 0x0f120f, 0x141710, 0x302610, 0xac6d1d, 0xe6c21b,
    0x1a0a14, 0x6a1a2a, 0xc2452d, 0xf08a24, 0xf7c860, 0xfbeed0,
    0x061418, 0x0f4a52, 0x2a8a88, 0xd8b05a, 0xf0d890, 0xf6f0dc,
    0x1a120a, 0x4a3420, 0x8a6a42, 0xc0a070, 0xe4cfa2, 0xf6ecd6);

// ---- The print. Patterns depend on P only, never on time, so a still input prints still.

void main() {
    SETUP
    int pal = int(Palette + 0.5);

    // Two misregistered plates, offset in uv so the offset scales with the frame.
    vec2 mr = vec2(0.0025, -0.0015) * Misreg;
    float Lr = LU(uv + mr);
    float Lb = LU(uv - mr);

    float v = clamp(0.6 * L + 0.2 * Lr + 0.2 * Lb + (fbm2(180.0 * P) - 0.5) * 0.12 * Grain, 0.0, 0.999);
    v = clamp((v - 0.5) * 1.3 + 0.5, 0.0, 0.999);

    // Dot screen turned by 0.4 rad, 5 pixels of a 1080-line frame per cell: a disc that grows
    // with darker tones raises the tone, the rest of the cell lowers it.
    float cs = 5.0 / 1080.0;
    vec2 q = rot2(0.4) * P / cs;
    float dt = length(fract(q) - 0.5);
    v += (step(dt, 0.35 * (1.0 - v)) - 0.5) * 0.12 * Halftone;

    // lv tones spread over the six inks.
    float lv = floor(Levels + 0.5);
    float k = clamp(floor(clamp(v, 0.0, 0.999) * lv), 0.0, lv - 1.0);
    int idx = int(k * 5.0 / max(lv - 1.0, 1.0) + 0.5);
    vec3 col = hex(RP[clamp(pal, 0, 3) * 6 + clamp(idx, 0, 5)]);

    // Paper fibre: streaks 60 across and 8 along per frame height.
    col *= 0.93 + 0.1 * fbm2(P * vec2(60.0, 8.0)) * Grain;

    col = mix(col, vec3(0.03), smoothstep(0.2, 0.45, edgeMag(uv, 1.5)) * Ink);

    fragColor = finish(col, a, uv);
}
