#version 410 core
// Vertex stage of the debris render program: instead of one full-screen quad it draws, for
// instance i < 96, the square of the output that piece i can reach (its reach disc, as the
// fragment stage tests it, plus one canvas pixel), and for instance 96 + i the part of the floor
// band (uv.y below 0.08) where the contact shadow of piece i is at least 1e-4 of its strength.
// A dead piece, or one too high for a shadow, gets an empty square that is never rasterised.
// Every fragment still composes all pieces in reach over the effect (it tests the pieces whose
// reach meets its square), so a pixel covered twice is written twice with the same value; the pixels no square covers were written by the copy of
// the effect that precedes this pass. Two triangles per instance from gl_VertexID, no attributes.
// Positions in aspect space P = (uv.x * aspect, uv.y); uv 0..1 over the output, y up.

out vec2 uv;
// The pieces whose reach disc meets this square, one bit each (piece i: word i / 32, bit i % 32):
// the fragment stage tests only those.
flat out uint candidates0;
flat out uint candidates1;
flat out uint candidates2;

uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;

const float DCAM = 2.0;
const vec2 CORNERS[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0),
                                vec2(1.0, 1.0), vec2(0.0, 1.0));

void main() {
    int i = gl_InstanceID % 96;
    bool shadow = gl_InstanceID >= 96;
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    float life = texelFetch(s1Tex, ivec2(i, 0), 0).x;
    float size = texelFetch(s2Tex, ivec2(i, 0), 0).x;
    float z = texelFetch(s3Tex, ivec2(i, 0), 0).x;

    vec2 C = vec2(aspect * 0.5, 0.5);
    float persp = DCAM / max(DCAM + z, 0.35);
    vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
    float spd = length(vec2(S0.z * aspect, S0.w) * persp);
    float sz0 = size * persp;
    // One canvas pixel, never smaller than one output pixel, keeps edge pixels inside.
    float margin = 1.0 / float(max(textureSize(fxTex, 0).y, 1));

    bool drawn;
    vec2 lo;
    vec2 hi;
    if (!shadow) {
        float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 +
                    spd * lastDt * 1.5;
        drawn = life > 0.0;
        lo = cp - vec2(ext + margin);
        hi = cp + vec2(ext + margin);
    } else {
        // exp(-dx^2 / max(2 sz0^2, 1e-6)) < 1e-4 beyond this half-width.
        float halfWidth = sqrt(9.2104 * max(2.0 * sz0 * sz0, 1e-6));
        drawn = life >= 0.001 && S0.y - 0.03 < 0.2;
        lo = vec2(cp.x - halfWidth - margin, -margin);
        hi = vec2(cp.x + halfWidth + margin, 0.08 + margin);
    }
    candidates0 = 0u;
    candidates1 = 0u;
    candidates2 = 0u;
    if (!drawn || !(all(lessThan(abs(lo), vec2(1e6))) && all(lessThan(abs(hi), vec2(1e6))))) {
        uv = vec2(0.0);
        gl_Position = vec4(0.0, 0.0, 0.0, 1.0); // every corner alike: nothing to rasterise
        return;
    }
    for (int k = 0; k < 96; ++k) {
        if (!(texelFetch(s1Tex, ivec2(k, 0), 0).x > 0.0)) continue;
        vec4 K0 = texelFetch(s0Tex, ivec2(k, 0), 0);
        float kPersp = DCAM / max(DCAM + texelFetch(s3Tex, ivec2(k, 0), 0).x, 0.35);
        vec2 kCp = C + (vec2(K0.x * aspect, K0.y) - C) * kPersp;
        float kSpd = length(vec2(K0.z * aspect, K0.w) * kPersp);
        float kExt = texelFetch(s2Tex, ivec2(k, 0), 0).x * kPersp * (1.0 + mStretch * kSpd * 8.0) *
                         (1.0 + mExpand) * 1.7 +
                     mFlutA * 0.2 + kSpd * lastDt * 1.5;
        vec2 outside = max(lo - kCp, 0.0) + max(kCp - hi, 0.0);
        if (length(outside) > kExt + margin) continue;
        uint bit = 1u << uint(k & 31);
        if (k < 32)
            candidates0 |= bit;
        else if (k < 64)
            candidates1 |= bit;
        else
            candidates2 |= bit;
    }
    vec2 p = mix(lo, hi, CORNERS[gl_VertexID % 6]);
    uv = vec2(p.x / aspect, p.y);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
