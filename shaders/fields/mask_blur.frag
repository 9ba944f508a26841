#version 410 core
// Mask blur, one axis per pass, in field uv space. Reads the field in src and writes
// (r, soft, wide, a): r and a pass through; g is r blurred with a Gaussian of sigma 2 texels,
// b with sigma 12 texels (15 taps, 3 texels apart). The first pass (passIndex 0, horizontal dir)
// blurs r into g and b; the second (passIndex 1, vertical dir) blurs g and b further.
// Every tap lies on a texel centre, so each is one texel fetched whole rather than filtered; taps
// outside the field repeat the border texels, as clamp-to-edge sampling would.

out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;         // one field texel along the blur axis, in uv units
uniform float passIndex;  // 0 horizontal (reads r), 1 vertical (reads g and b)

float smallWeight(int i) { return exp(-float(i * i) / 8.0); }
float largeWeight(int i) { return exp(-float(i * i) / 32.0); }

void main() {
    ivec2 size = textureSize(src, 0);
    ivec2 last = size - 1;
    ivec2 k = ivec2(gl_FragCoord.xy);
    // The axis as a whole-texel step: dir is one texel along it.
    ivec2 axis = ivec2(round(dir * vec2(size)));
    vec4 c = texelFetch(src, k, 0);
    bool horizontal = passIndex < 0.5;

    float sumS = 0.0;
    float wS = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = smallWeight(i);
        vec4 t = texelFetch(src, clamp(k + axis * i, ivec2(0), last), 0);
        sumS += (horizontal ? t.r : t.g) * w;
        wS += w;
    }

    float sumL = 0.0;
    float wL = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = largeWeight(i);
        vec4 t = texelFetch(src, clamp(k + axis * (3 * i), ivec2(0), last), 0);
        sumL += (horizontal ? t.r : t.b) * w;
        wL += w;
    }

    fragColor = vec4(c.r, sumS / wS, sumL / wL, c.a);
}
