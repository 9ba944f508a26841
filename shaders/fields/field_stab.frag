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

// One step of GL_RGBA16F storage at v: 10 bits below the leading one (the next larger step just
// below a power of two, so that a step never falls short), and the subnormal step below the
// smallest normal value.
vec4 halfStep(vec4 v) {
    return exp2(floor(log2(max(abs(v), vec4(exp2(-14.0)))) + 0.001) - 10.0);
}

// mix(from, to, rate), except where that moves less than one step of the storage: rounding would
// give the old value back for ever, so the channel moves one step instead, or reaches its target
// when that is at most a step away.
vec4 follow(vec4 from, vec4 to, vec4 rate) {
    vec4 d = to - from;
    vec4 step = halfStep(from);
    vec4 stepped = mix(from + sign(d) * step, to, lessThanEqual(abs(d), step));
    return mix(mix(from, to, rate), stepped, lessThan(abs(d) * rate, step));
}

void main() {
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? follow(p, c, a) : c;
}
