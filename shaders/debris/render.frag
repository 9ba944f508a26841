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
    bool shiny = SHAPE == 1 || SHAPE == 3 || SHAPE == 8;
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
        float fi = float(i);
        vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
        float life = S1.x;
        if (life <= 0.0) continue;
        vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
        vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
        vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
        float z = S3.x;

        // Perspective: nearer pieces larger.
        float persp = DCAM / max(DCAM + z, 0.35);
        vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
        vec2 vP = vec2(S0.z * aspect, S0.w) * persp;
        float spd = length(vP);
        float sz0 = S2.x * persp;
        vec2 dp0 = P - cp;

        float age = (1.0 - life) * mLife;
        float ph = S2.y;
        float endB = 1.0 - smoothstep(0.0, 0.5, life);
        float sz = max(sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB), 1e-6);

        vec2 dp = dp0 - vec2(mFlutA / max(mFlutW, 0.001) * sin(mFlutW * age + ph), 0.0) * persp;

        // Motion blur over one frame of shutter: shrinking the offset along the path stretches
        // the piece over the distance it travels.
        float blurLen = spd * lastDt * 0.5 / max(sz, 0.0001);
        if (spd > 0.0001 && SHAPE != 3 && SHAPE != 6) {
            vec2 e = vP / spd;
            dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
        }
        if (mQuant > 0.5) {
            float q = max(sz, 0.004);
            dp = P - (floor(cp / q) + 0.5) * q;
        }

        float angle = S1.z + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
        float tilt = S3.z + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);
        float ct = cos(tilt);
        float fore = max(abs(ct), SHAPE == 2 ? 0.38 : 0.2); // a leaf glides mostly face-on
        float ca = cos(angle);
        float sa = sin(angle);
        vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
        vec2 lf = vec2(l.x / fore, l.y);

        vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
        float dif = abs(dot(n, LK));
        float backside = ct < 0.0 ? 0.62 : 1.0;

        // Droplets and sparks are drawn along their path.
        vec2 e = spd > 0.0001 ? vP / spd : vec2(0.0, SHAPE == 6 ? 1.0 : -1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
        vec2 lq = dp / sz;

        // One atlas read per piece: where in its tile each shape looks.
        vec2 tileAt = vec2(0.5);
        if (SHAPE <= 2)
            tileAt = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
        else if (SHAPE == 4)
            tileAt = clamp(0.15 * l + 0.5, 0.02, 0.98);
        else if (SHAPE >= 8)
            tileAt = clamp(0.5 * lq + 0.5, 0.02, 0.98);
        vec4 tile = tileSample(i, tileAt);

        float m = 0.0;
        vec4 c = vec4(0.0);
        float emissive = 0.0;
        float thick = 0.0;
        if (SHAPE <= 0) { // torn fragment
            float th = satan(lf.y, lf.x);
            float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
            float r = length(lf);
            m = 1.0 - smoothstep(rr - 0.06, rr, r);
            thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
            c = tile;
        } else if (SHAPE == 1) { // polished polygon of 3, 4 or 5 sides
            float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
            float th = satan(lf.y, lf.x) + ph;
            float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
            float r = length(lf);
            m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
            thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
            c = tile;
            c.rgb += 0.3 * thick * c.a; // the cut edge catches light
        } else if (SHAPE == 2) { // leaf
            float across = max(1.0 - lf.y * lf.y, 0.0);
            float w = across > 0.0 ? 0.42 * pow(across, 0.7) : 0.0;
            m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * (abs(lf.y) <= 1.0 ? 1.0 : 0.0);
            thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
            c = tile;
            c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
            c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a; // the midrib
        } else if (SHAPE == 3) { // droplet: a small clear sphere
            vec2 qd = vec2(q.x / (1.0 + mStretch * spd * 8.0 + blurLen), q.y);
            m = 1.0 - smoothstep(0.85, 1.0, length(qd));
            vec3 body = unpm(tile, vec3(0.6));
            vec3 nd = vec3(0.9 * qd, sqrt(max(1.0 - 0.81 * dot(qd, qd), 0.0)));
            float rim = 1.0 - nd.z;
            float fr = rim * rim * rim;
            vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr) +
                       vec3(1.0) * specular(nd, 50.0) * 1.6;
            c = vec4(col, 0.85 + 0.15 * fr);
            n = nd;
            dif = 1.0;
            backside = 1.0;
        } else if (SHAPE == 4) { // gas puff: three soft lobes rolling around each other
            float rot = age * (0.6 + 0.4 * fract(ph));
            vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
            vec2 o2 = vec2(cos(1.7 * ph - rot), sin(1.7 * ph - rot)) * 0.4;
            m = (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(l - o1, l - o1)) +
                 0.6 * exp(-3.5 * dot(l - o2, l - o2))) *
                0.32;
            c = vec4(unpm(tile, vec3(0.5)), 1.0);
            emissive = mAdditive;
        } else if (SHAPE == 5) { // light mote: a core and a four-pointed star
            float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
            m = (exp(-14.0 * dot(l, l)) + (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y) +
                                           exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)) *
                                              0.5) *
                mix(1.0, tw, mTwinkle);
            c = vec4(mix(unpm(tile, vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
            emissive = 1.0;
        } else if (SHAPE == 6) { // spark: a streak along its path, white, then orange, then red
            float len = 1.0 + mStretch * spd * 14.0 + blurLen;
            float along = clamp(q.x / len, -1.0, 0.3);
            m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) *
                (1.0 - smoothstep(0.0, 0.3, q.x / len));
            m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + 7.0 * ph), mTwinkle);
            float cool = smoothstep(0.0, 1.0, age / max(mLife, 0.001));
            vec3 hot = mix(unpm(tile, vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
            c = vec4(mix(hot, vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
            emissive = 1.0;
        } else if (SHAPE == 7) { // grain
            m = 1.0 - smoothstep(0.7, 1.0, length(l));
            c = vec4(unpm(tile, vec3(0.7)) * (0.8 + 0.4 * hash(vec2(fi, 3.0))), 1.0);
        } else { // pixel: blinks out in about 18% of the 1/15-second slots
            if (hash(vec2(fi, floor(ptime * 15.0))) < 0.18) continue;
            float edge = max(abs(lq.x), abs(lq.y));
            m = edge <= 0.7 ? 1.0 : 0.0;
            thick = edge >= 0.55 ? 0.4 : 0.0;
            c = tile;
        }

        // Lit as an object in the room, with light bounced up from the floor.
        if (!(emissive >= 0.5 || SHAPE == 3)) {
            vec3 alb = unpm(c, vec3(0.5));
            float nearFloor = exp(-max(S0.y - 0.03, 0.0) * 10.0);
            vec3 floorBounce = floorLight * 0.25 * nearFloor;
            vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
            col = mix(col, 0.55 * col, thick); // the side face is in shade
            if (shiny) col += vec3(1.0) * specular(n, 40.0) * 0.8;
            c = vec4(min(col, vec3(1.0)) * c.a, c.a);
        }

        c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);
        if (SHAPE == 4) {
            float grow = 1.0 + mExpand * (1.0 - life);
            m /= grow * grow; // the same mass over a bigger area
        } else if (SHAPE == 5) {
            m += 0.18 / (1.0 + 10.0 * dot(l, l)); // a halo
        }

        float blob = 0.85 * exp(-1.6 * dot(lf, lf));
        m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);

        float dof = clamp(0.35 * abs(z), 0.0, 0.6);
        m *= 1.0 - 0.35 * dof;
        if (z > 0.0) c.rgb *= 1.0 - clamp(0.18 * z, 0.0, 0.45); // far pieces dimmer
        m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);

        if (m <= 0.001) continue;
#ifdef FX_DEBRIS_PROBE
        drawn += 1.0;
#endif
        bool inFront = z < -0.05;
        if (emissive > 0.0) {
            if (inFront)
                glowF += c.rgb * m * emissive;
            else
                glowB += c.rgb * m * emissive;
            c *= 1.0 - emissive;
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
