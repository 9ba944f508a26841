#version 410 core
// Mask-field stabilisation in field uv space. Reads the new field (curTex) and the previous
// stabilised field (prevTex), both with channels (coverage, soft, wide, luma), and writes the
// smoothed field with the same channels. Each channel follows at least at the rate amin per
// frame and at once where it changed by 0.35 or more.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;  // smallest per-frame follow rate, 0..1 (1 disables the smoothing)
uniform float warm;  // 0 while prevTex holds no valid history yet

void main() {
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
