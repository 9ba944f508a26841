#version 410 core
// Vertex stage of the debris render program: instead of one full-screen quad it draws the output
// as a grid of tiles (`tiles` columns and rows, one instance each, four vertices as a strip).
// A tile is drawn only where a piece can reach it (its reach disc, and the tighter reach of its
// shape, as the fragment stage tests them, plus one canvas pixel) or where the contact shadow of a piece is at least 1e-4 of its
// strength (the floor band, uv.y below 0.08); any other tile gets an empty square that is never
// rasterised, and its pixels keep the copy of the effect that precedes this pass. Neighbouring
// tiles share their edges exactly, so every pixel is shaded once at most, whatever the number
// of pieces over it. Positions in aspect space P = (uv.x * aspect, uv.y); uv 0..1 over the
// output, y up.

out vec2 uv;
// The pieces whose reach disc meets this tile, one bit each (piece i: word i / 32, bit i % 32):
// the fragment stage tests only those.
flat out uint candidates0;
flat out uint candidates1;
flat out uint candidates2;
// The pieces whose contact shadow reaches this tile, in the same form.
flat out uint shadows0;
flat out uint shadows1;
flat out uint shadows2;

uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D reachTex; // the reach pass's table: piece i in column i
uniform vec2 tiles; // columns and rows of the grid

const vec2 CORNERS[4] = vec2[4](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0));

void main() {
    int columns = max(int(tiles.x), 1);
    vec2 cell = vec2(float(gl_InstanceID % columns), float(gl_InstanceID / columns));
    vec2 grid = vec2(float(columns), max(tiles.y, 1.0));
    // The same expressions for a shared edge in both tiles: the same float, no gap.
    vec2 uvLo = cell / grid;
    vec2 uvHi = (cell + 1.0) / grid;
    vec2 lo = vec2(uvLo.x * aspect, uvLo.y);
    vec2 hi = vec2(uvHi.x * aspect, uvHi.y);

    // One canvas pixel, never smaller than one output pixel, keeps edge pixels inside.
    float margin = 1.0 / float(max(textureSize(fxTex, 0).y, 1));
    bool floorBand = lo.y < 0.08 + margin;

    candidates0 = 0u;
    candidates1 = 0u;
    candidates2 = 0u;
    shadows0 = 0u;
    shadows1 = 0u;
    shadows2 = 0u;
    for (int k = 0; k < 96; ++k) {
        float life = texelFetch(s1Tex, ivec2(k, 0), 0).x;
        if (!(life > 0.0)) continue;
        vec4 R1 = texelFetch(reachTex, ivec2(k, 1), 0); // projected centre, reach disc
        uint bit = 1u << uint(k & 31);
        if (floorBand && life >= 0.001) {
            vec4 K0 = texelFetch(s0Tex, ivec2(k, 0), 0);
            if (K0.y - 0.03 < 0.2) {
                float kPersp = DCAM / max(DCAM + texelFetch(s3Tex, ivec2(k, 0), 0).x, 0.35);
                float kSize = texelFetch(s2Tex, ivec2(k, 0), 0).x * kPersp;
                // exp(-dx^2 / max(2 sz0^2, 1e-6)) < 1e-4 beyond this half-width.
                float halfWidth = sqrt(9.2104 * max(2.0 * kSize * kSize, 1e-6));
                if (abs(R1.x - clamp(R1.x, lo.x, hi.x)) <= halfWidth + margin) {
                    if (k < 32)
                        shadows0 |= bit;
                    else if (k < 64)
                        shadows1 |= bit;
                    else
                        shadows2 |= bit;
                }
            }
        }
        vec2 outside = max(lo - R1.xy, 0.0) + max(R1.xy - hi, 0.0);
        if (!(length(outside) <= R1.z + margin)) continue;
        if (!reachMeets(readReach(reachTex, k), lo - margin, hi + margin)) continue;
        if (k < 32)
            candidates0 |= bit;
        else if (k < 64)
            candidates1 |= bit;
        else
            candidates2 |= bit;
    }
    if ((candidates0 | candidates1 | candidates2 | shadows0 | shadows1 | shadows2) == 0u) {
        uv = vec2(0.0);
        gl_Position = vec4(0.0, 0.0, 0.0, 1.0); // every corner alike: nothing to rasterise
        return;
    }
    uv = mix(uvLo, uvHi, CORNERS[gl_VertexID % 4]);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
