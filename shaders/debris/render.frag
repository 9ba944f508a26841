#version 410 core
// Debris render pass: writes every pixel of the output. Reads the effect (fxTex, premultiplied,
// scaled up by the linear filter), this frame's debris state (s0Tex .. s3Tex, piece i at texel
// (i, 0)) and atlas (atlasTex, tile of piece i in column i mod 12, row i div 12). Each piece is
// drawn as a lit, tumbling little object of the material's shape; pieces toward the camera
// (z < -0.05) go in front of the effect, the others and a floor shadow behind it. Output:
// premultiplied colour, every channel within 0..alpha. Positions in aspect space P = (uv.x *
// aspect, uv.y), one unit one frame height. The material's shared uniforms, DCAM and the
// reach of a piece come from reach.glsl, inserted after the version line.

in vec2 uv;
// The pieces whose reach meets the tile being drawn (bit i % 32 of word i / 32); no other
// piece can reach this pixel.
flat in uint candidates0;
flat in uint candidates1;
flat in uint candidates2;
// The pieces whose contact shadow can reach the tile being drawn, in the same form.
flat in uint shadows0;
flat in uint shadows1;
flat in uint shadows2;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D reachTex; // the reach pass's table: piece i in column i
uniform float ptime; // particle clock, s, below 4096
uniform float mTwinkle;
uniform float mAdditive;

const vec3 LK = vec3(-0.4472, 0.6202, 0.6202); // key light: upper left, toward the viewer

float hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

vec3 unpm(vec4 c, vec3 fallback) { return c.a > 0.001 ? c.rgb / c.a : fallback; }

// atan defined everywhere, the same on every platform.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 tileSample(int i, vec2 t) {
    vec2 cell = vec2(float(i % 12), float(i / 12));
    return texture(atlasTex, (cell + t) / vec2(12.0, 8.0));
}

float specular(vec3 n, float power) {
    float d = max(dot(reflect(-LK, n), vec3(0.0, 0.0, 1.0)), 0.0);
    return d > 0.0 ? pow(d, power) : 0.0;
}

// Takes the lowest piece out of a 96-bit set and answers its number.
int nextPiece(inout uint w0, inout uint w1, inout uint w2) {
    int i;
    if (w0 != 0u) {
        i = findLSB(w0);
        w0 &= w0 - 1u;
    } else if (w1 != 0u) {
        i = 32 + findLSB(w1);
        w1 &= w1 - 1u;
    } else {
        i = 64 + findLSB(w2);
        w2 &= w2 - 1u;
    }
    return i;
}

/// A piece as seen from the pixel being drawn: its offset from the pixel in units of its drawn
/// size, in the frames each shape is drawn in, and how it is lit.
struct PieceView {
    int i;
    float life;
    float age;      ///< seconds since its birth
    float ph;       ///< phase, 0..97
    float z;        ///< depth
    float y;        ///< height of its position, uv
    float endB;     ///< end-of-life blur, 0..1
    float spd;      ///< projected speed
    float blurLen;  ///< motion blur, in drawn sizes
    float fore;     ///< foreshortening across its tilt
    vec2 l;         ///< offset turned with the piece
    vec2 lf;        ///< the same, foreshortened
    vec2 q;         ///< offset along and across its path
    vec2 lq;        ///< offset unturned
    vec3 n;         ///< its face's normal
    float dif;      ///< diffuse light on it
    float backside; ///< 0.62 when its back shows
};

/// Piece i as seen from P, on a frame centred on C.
PieceView viewPiece(int i, vec2 P, vec2 C) {
    PieceView v;
    v.i = i;
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    v.life = S1.x;
    v.z = S3.x;
    v.y = S0.y;

    // Perspective: nearer pieces larger.
    float persp = DCAM / max(DCAM + v.z, 0.35);
    vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
    vec2 vP = vec2(S0.z * aspect, S0.w) * persp;
    v.spd = length(vP);
    float sz0 = S2.x * persp;
    vec2 dp0 = P - cp;

    v.age = (1.0 - v.life) * mLife;
    v.ph = S2.y;
    v.endB = 1.0 - smoothstep(0.0, 0.5, v.life);
    float sz = max(sz0 * (1.0 + mExpand * (1.0 - v.life)) * (1.0 + 0.35 * v.endB), 1e-6);

    vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 0.001) * sin(mFlutW * v.age + v.ph), 0.0) * persp;

    // Motion blur over one frame of shutter: shrinking the offset along the path stretches
    // the piece over the distance it travels.
    v.blurLen = v.spd * lastDt * 0.5 / max(sz, 0.0001);
    if (v.spd > 0.0001 && SHAPE != SHAPE_DROPLET && SHAPE != SHAPE_SPARK) {
        vec2 e = vP / v.spd;
        dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + v.blurLen));
    }
    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(cp / q) + 0.5) * q;
    }

    float angle = S1.z + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * v.age + v.ph * 1.3) : 0.0);
    float tilt = S3.z + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * v.age + v.ph) : 0.0);
    float ct = cos(tilt);
    v.fore = max(abs(ct), SHAPE == SHAPE_LEAF ? 0.38 : 0.2); // a leaf glides mostly face-on
    float ca = cos(angle);
    float sa = sin(angle);
    v.l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
    v.lf = vec2(v.l.x / v.fore, v.l.y);

    v.n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
    v.dif = abs(dot(v.n, LK));
    v.backside = ct < 0.0 ? 0.62 : 1.0;

    // Droplets and sparks are drawn along their path.
    vec2 e = v.spd > 0.0001 ? vP / v.spd : vec2(0.0, SHAPE == SHAPE_SPARK ? 1.0 : -1.0);
    v.q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
    v.lq = dp / sz;
    return v;
}

/// Where in its atlas tile each shape looks: one read per piece.
vec4 tileColour(PieceView v) {
    vec2 at = vec2(0.5);
    if (SHAPE <= SHAPE_LEAF)
        at = clamp(v.lf * 0.5 + 0.5, 0.02, 0.98);
    else if (SHAPE == SHAPE_GAS)
        at = clamp(0.15 * v.l + 0.5, 0.02, 0.98);
    else if (SHAPE >= SHAPE_PIXEL)
        at = clamp(0.5 * v.lq + 0.5, 0.02, 0.98);
    return tileSample(v.i, at);
}

/// What a shape draws at the pixel: coverage m, colour c (premultiplied), how much of it is
/// light, and how much of it is the piece's shaded side.
struct Look {
    float m;
    vec4 c;
    float emissive;
    float thick;
};

Look tornFragment(PieceView v, vec4 tile) {
    float th = satan(v.lf.y, v.lf.x);
    float rr = 0.72 + 0.14 * sin(3.0 * th + v.ph) + 0.08 * sin(5.0 * th + 1.7 * v.ph);
    float r = length(v.lf);
    float thick = smoothstep(rr - 0.12 - (1.0 - v.fore) * 0.25, rr - 0.04, r) * 0.35;
    return Look(1.0 - smoothstep(rr - 0.06, rr, r), tile, 0.0, thick);
}

/// A polished polygon of 3, 4 or 5 sides.
Look polishedPolygon(PieceView v, vec4 tile) {
    float nn = 3.0 + floor(fract(v.ph * 0.37) * 3.0);
    float th = satan(v.lf.y, v.lf.x) + v.ph;
    float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
    float r = length(v.lf);
    float thick = smoothstep(0.82 * rp - 0.1 - (1.0 - v.fore) * 0.35, 0.82 * rp - 0.02, r);
    vec4 c = tile;
    c.rgb += 0.3 * thick * c.a; // the cut edge catches light
    return Look(1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r), c, 0.0, thick);
}

Look leaf(PieceView v, vec4 tile) {
    vec2 lf = v.lf;
    float across = max(1.0 - lf.y * lf.y, 0.0);
    float w = across > 0.0 ? 0.42 * pow(across, 0.7) : 0.0;
    float m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
    float thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
    vec4 c = tile;
    c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
    c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a; // the midrib
    return Look(m, c, 0.0, thick);
}

/// A small clear sphere, lit by its own normal: it takes over the piece's lighting.
Look droplet(inout PieceView v, vec4 tile, vec3 env) {
    vec2 qd = vec2(v.q.x / (1.0 + mStretch * v.spd * 8.0 + v.blurLen), v.q.y);
    float m = 1.0 - smoothstep(0.85, 1.0, length(qd));
    vec3 body = unpm(tile, vec3(0.6));
    vec3 nd = vec3(0.9 * qd, sqrt(max(1.0 - 0.81 * dot(qd, qd), 0.0)));
    float rim = 1.0 - nd.z;
    float fr = rim * rim * rim;
    vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr) +
               vec3(1.0) * specular(nd, 50.0) * 1.6;
    v.n = nd;
    v.dif = 1.0;
    v.backside = 1.0;
    return Look(m, vec4(col, 0.85 + 0.15 * fr), 0.0, 0.0);
}

/// Three soft lobes rolling around each other.
Look gasPuff(PieceView v, vec4 tile) {
    vec2 l = v.l;
    float rot = v.age * (0.6 + 0.4 * fract(v.ph));
    vec2 o1 = vec2(cos(v.ph + rot), sin(v.ph + rot)) * 0.45;
    vec2 o2 = vec2(cos(1.7 * v.ph - rot), sin(1.7 * v.ph - rot)) * 0.4;
    float m = (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) +
               0.6 * exp(-3.5 * dot(l - o2, l - o2))) *
              0.32;
    return Look(m, vec4(unpm(tile, vec3(0.5)), 1.0), mAdditive, 0.0);
}

/// A core and a four-pointed star.
Look lightMote(PieceView v, vec4 tile) {
    vec2 l = v.l;
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(v.ph)) + 5.0 * v.ph);
    float m = (exp(-14.0 * dot(l, l)) + (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) +
                                         exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)) *
                                            0.5) *
              mix(1.0, tw, mTwinkle);
    return Look(m, vec4(mix(unpm(tile, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0), 1.0, 0.0);
}

/// A streak along its path, white, then orange, then red.
Look spark(PieceView v, vec4 tile) {
    vec2 q = v.q;
    float len = 1.0 + mStretch * v.spd * 14.0 + v.blurLen;
    float along = clamp(q.x / len, -1.0, 0.3);
    float m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) *
              (1.0 - smoothstep(0.0, 0.3, q.x / len));
    m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + 7.0 * v.ph), mTwinkle);
    float cool = smoothstep(0.0, 1.0, v.age / max(mLife, 0.001));
    vec3 hot = mix(unpm(tile, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
    return Look(m, vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0), 1.0, 0.0);
}

Look grain(PieceView v, vec4 tile) {
    float m = 1.0 - smoothstep(0.7, 1.0, length(v.l));
    return Look(m, vec4(unpm(tile, vec3(0.7)) * (0.8 + 0.4 * hash(vec2(float(v.i), 3.0))), 1.0),
                0.0, 0.0);
}

/// A square pixel (its blinking is decided before).
Look pixelSquare(PieceView v, vec4 tile) {
    float edge = max(abs(v.lq.x), abs(v.lq.y));
    return Look(edge <= 0.7 ? 1.0 : 0.0, tile, 0.0, edge >= 0.55 ? 0.4 : 0.0);
}

Look shapeLook(inout PieceView v, vec4 tile, vec3 env) {
    if (SHAPE <= SHAPE_FRAGMENT) return tornFragment(v, tile);
    if (SHAPE == SHAPE_POLYGON) return polishedPolygon(v, tile);
    if (SHAPE == SHAPE_LEAF) return leaf(v, tile);
    if (SHAPE == SHAPE_DROPLET) return droplet(v, tile, env);
    if (SHAPE == SHAPE_GAS) return gasPuff(v, tile);
    if (SHAPE == SHAPE_MOTE) return lightMote(v, tile);
    if (SHAPE == SHAPE_SPARK) return spark(v, tile);
    if (SHAPE == SHAPE_GRAIN) return grain(v, tile);
    return pixelSquare(v, tile);
}

/// The colour lit as an object in the room, with light bounced up from the floor.
vec4 litInTheRoom(Look k, PieceView v, vec3 env, vec3 floorLight, bool shiny) {
    vec3 alb = unpm(k.c, vec3(0.5));
    float nearFloor = exp(-max(v.y - 0.03, 0.0) * 10.0);
    vec3 floorBounce = floorLight * 0.25 * nearFloor;
    vec3 col = alb * (0.34 + 0.8 * v.dif) * v.backside + env * alb * 0.45 + floorBounce * alb;
    col = mix(col, 0.55 * col, k.thick); // the side face is in shade
    if (shiny) col += vec3(1.0) * specular(v.n, 40.0) * 0.8;
    return vec4(min(col, vec3(1.0)) * k.c.a, k.c.a);
}

/// The shape's coverage as drawn: the gas's spread and the mote's halo, the blob of the end of
/// life, depth of field, the fade at the end of life and the thinning by motion blur.
float drawnCoverage(float m, PieceView v) {
    if (SHAPE == SHAPE_GAS) {
        float grow = 1.0 + mExpand * (1.0 - v.life);
        m /= grow * grow; // the same mass over a bigger area
    } else if (SHAPE == SHAPE_MOTE) {
        m += 0.18 / (1.0 + 10.0 * dot(v.l, v.l)); // a halo
    }
    float blob = 0.85 * exp(-1.6 * dot(v.lf, v.lf));
    m = mix(m, min(m, blob) + 0.35 * blob, v.endB) * (1.0 - 0.85 * v.endB);
    float dof = clamp(0.35 * abs(v.z), 0.0, 0.6);
    m *= 1.0 - 0.35 * dof;
    return m * (smoothstep(0.0, 0.3, v.life) / (1.0 + 0.3 * v.blurLen));
}

void main() {
    vec4 f = texture(fxTex, uv);
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 C = vec2(aspect * 0.5, 0.5);

    // Reach test of the candidate pieces, from two texels of the reach table: one bit per piece
    // that can cover this pixel. Only those are drawn, by a loop that runs as often as the busiest pixel
    // of a group needs; a branch around the drawing could still cost every pixel the whole body
    // where the GL runs pixels in lock-step (software GL always does).
    uint reach0 = 0u;
    uint reach1 = 0u;
    uint reach2 = 0u;
    uint left0 = candidates0;
    uint left1 = candidates1;
    uint left2 = candidates2;
    while ((left0 | left1 | left2) != 0u) {
        int i = nextPiece(left0, left1, left2);
#ifdef FX_DEBRIS_LOOSE_REACH
        // The reach disc alone, worked out here (tests compare the reach pass's with it).
        vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
        float persp = DCAM / max(DCAM + texelFetch(s3Tex, ivec2(i, 0), 0).x, 0.35);
        vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
        float spd = length(vec2(S0.z * aspect, S0.w) * persp);
        float ext = S2.x * persp * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 +
                    mFlutA * 0.2 + spd * lastDt * 1.5;
        bool reaches = length(P - cp) <= ext;
#else
        // The reach disc, then the shape's own reach, tighter: outside it the piece draws
        // nothing.
        bool reaches = reachesPoint(texelFetch(reachTex, ivec2(i, 0), 0),
                                    texelFetch(reachTex, ivec2(i, 1), 0), P);
#endif
        uint bit = reaches ? 1u << uint(i & 31) : 0u;
        reach0 |= i < 32 ? bit : 0u;
        reach1 |= i >= 32 && i < 64 ? bit : 0u;
        reach2 |= i >= 64 ? bit : 0u;
    }

    // Floor contact shadow of living pieces near the floor, whether or not they reach the
    // pixel; only in the bottom 8% of the frame.
    float floorShadow = 0.0;
    uint shadowLeft0 = uv.y < 0.08 ? shadows0 : 0u;
    uint shadowLeft1 = uv.y < 0.08 ? shadows1 : 0u;
    uint shadowLeft2 = uv.y < 0.08 ? shadows2 : 0u;
    while ((shadowLeft0 | shadowLeft1 | shadowLeft2) != 0u) {
        int i = nextPiece(shadowLeft0, shadowLeft1, shadowLeft2);
        vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        float hgt = S0.y - 0.03;
        if (hgt >= 0.2) continue;
        float persp = DCAM / max(DCAM + texelFetch(s3Tex, ivec2(i, 0), 0).x, 0.35);
        float sz0 = texelFetch(s2Tex, ivec2(i, 0), 0).x * persp;
        float cpx = C.x + (S0.x * aspect - C.x) * persp;
        float alive = texelFetch(s1Tex, ivec2(i, 0), 0).x >= 0.001 ? 1.0 : 0.0;
        vec2 sp = vec2(P.x - cpx, (P.y - 0.03) * 5.0);
        floorShadow = max(floorShadow, exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6)) *
                                           exp(-max(hgt, 0.0) * 12.0) * alive * 0.5);
    }

    vec4 front = vec4(0.0);
    vec4 back = vec4(0.0);
    vec3 glowF = vec3(0.0);
    vec3 glowB = vec3(0.0);
    bool shiny = SHAPE == SHAPE_POLYGON || SHAPE == SHAPE_DROPLET || SHAPE == SHAPE_PIXEL;
#ifdef FX_DEBRIS_PROBE
    float drawn = 0.0; // for tests: how many pieces draw above the cut here
#endif

    // The light around this pixel, for the pieces that reach it.
    vec3 env = vec3(0.0);
    vec3 floorLight = vec3(0.0);
    if ((reach0 | reach1 | reach2) != 0u) {
        vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) +
                    texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
                    texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
        env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
        floorLight = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);
    }

    // The pieces in reach, in piece order: a later piece lands over an earlier one.
    while ((reach0 | reach1 | reach2) != 0u) {
        int i = nextPiece(reach0, reach1, reach2);
        if (texelFetch(s1Tex, ivec2(i, 0), 0).x <= 0.0) continue;
        PieceView v = viewPiece(i, P, C);
        vec4 tile = tileColour(v);
        // A pixel blinks out in about 18% of the 1/15-second slots.
        if (SHAPE >= SHAPE_PIXEL && hash(vec2(float(i), floor(ptime * 15.0))) < 0.18) continue;
        Look k = shapeLook(v, tile, env);
        vec4 c = k.emissive >= 0.5 || SHAPE == SHAPE_DROPLET ? k.c : litInTheRoom(k, v, env, floorLight, shiny);
        c.rgb *= 0.72 + 0.56 * fract(v.ph * 3.17);
        if (v.z > 0.0) c.rgb *= 1.0 - clamp(0.18 * v.z, 0.0, 0.45); // far pieces dimmer
        float m = drawnCoverage(k.m, v);

        if (m <= 0.001) continue;
#ifdef FX_DEBRIS_PROBE
        drawn += 1.0;
#endif
        bool inFront = v.z < -0.05;
        if (k.emissive > 0.0) {
            if (inFront)
                glowF += c.rgb * m * k.emissive;
            else
                glowB += c.rgb * m * k.emissive;
            c *= 1.0 - k.emissive;
        }
        c *= m;
        if (inFront)
            front = c + front * (1.0 - c.a);
        else
            back = c + back * (1.0 - c.a);
    }

    vec4 gB = vec4(glowB, clamp(max(max(glowB.r, glowB.g), glowB.b), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(max(glowF.r, glowF.g), glowF.b), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind += vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a); // the effect covers what is behind it
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    o.a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
#ifdef FX_DEBRIS_PROBE
    fragColor = vec4(drawn, 0.0, 0.0, 1.0);
#endif
}
