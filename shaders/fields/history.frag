#version 410 core
// Reveal history at the stabilised input's size. Reads two premultiplied stabilised frames
// (curTex, prevTex) and the previous history (histTex, r = trail) in texture coordinates over
// the whole allocated texture, and writes r = trail, g = raw motion of this frame, b = 0, a = 1.
// A texel moves when at least three texels of its 3 x 3 neighbourhood changed, fully from five.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;   // one texel of the stabilised input, in texture coordinates
uniform float thr;    // luma (or 0.8 x alpha) change that counts as changed
uniform float decay;  // per-frame persistence of the trail, 0..1
uniform float warm;   // 0 until both stabilised frames hold real pictures

float luma(vec4 c) {
    return dot(c.rgb, vec3(0.299, 0.587, 0.114));
}

void main() {
    float n = 0.0;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * texel;
            vec4 c = texture(curTex, q);
            vec4 p = texture(prevTex, q);
            float d = max(abs(luma(c) - luma(p)), 0.8 * abs(c.a - p.a));
            n += d >= thr ? 1.0 : 0.0;
        }
    }
    float raw = smoothstep(2.5, 5.0, n) * warm;

    float hb = 0.5 * texture(histTex, uv).r +
               0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r +
                        texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r +
                        texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r +
                        texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
    // The field is 8-bit: where the decay takes off less than one step, rounding would give the
    // same value back for ever, so the trail falls by at least one step and reaches 0.
    float trail = max(raw, max(min(hb * decay, hb - 1.0 / 255.0), 0.0));

    fragColor = vec4(trail, raw, 0.0, 1.0);
}
