#version 410 core
// Inertia pre-filter in field uv space. Reads the physics field (physTex: ba = spring
// displacement in uv units) and writes rg = its 9-tap low-pass (golden-angle taps within 0.04 uv,
// round in pixels, centre weight 2), b = 0, a = 1. Taps beyond the field repeat its border.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D physTex;
uniform float aspYX;  // host viewport height / width, makes the tap circle round in pixels

void main() {
    vec2 sum = vec2(0.0);
    float wSum = 0.0;
    for (int k = 0; k < 9; ++k) {
        float a = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(a) * r * aspYX, sin(a) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba * w;
        wSum += w;
    }
    fragColor = vec4(sum / wSum, 0.0, 1.0);
}
