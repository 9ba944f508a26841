#version 410 core
// Mask blur, one axis per pass, in field uv space. Reads the field in src and writes
// (r, soft, wide, a): r and a pass through; g is r blurred with a Gaussian of sigma 2 texels,
// b with sigma 12 texels (15 taps, 3 texels apart). The first pass (passIndex 0, horizontal dir)
// blurs r into g and b; the second (passIndex 1, vertical dir) blurs g and b further.
// Taps outside the field repeat the border texels through the target's clamp-to-edge wrap.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;         // one field texel along the blur axis, in uv units
uniform float passIndex;  // 0 horizontal (reads r), 1 vertical (reads g and b)

void main() {
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    float sumS = 0.0;
    float wS = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = texture(src, uv + dir * float(i));
        sumS += (horizontal ? t.r : t.g) * w;
        wS += w;
    }

    float sumL = 0.0;
    float wL = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = texture(src, uv + dir * float(3 * i));
        sumL += (horizontal ? t.r : t.b) * w;
        wL += w;
    }

    fragColor = vec4(c.r, sumS / wS, sumL / wL, c.a);
}
