#version 410 core
// Input stabilisation over the whole allocated input texture (texture coordinates, not the
// visible-picture uv). Reads the host's premultiplied input and the previous stabilised frame
// (prevTex, premultiplied) and writes a premultiplied frame whose alpha is low-passed over time.
// The colour is the current straight colour, or the previous one where the current pixel is
// almost transparent, so a fading edge keeps its colour.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;  // smallest per-frame follow rate of alpha, 0..1
uniform float warm;  // 0 while prevTex holds no valid history yet

// The stabilised frame is 8-bit: where mix(from, to, rate) moves less than one step, rounding
// would give the old value back for ever, so alpha moves one step instead, or reaches its target
// when that is at most a step away.
const float kStep = 1.0 / 255.0;

float follow(float from, float to, float rate) {
    float d = to - from;
    if (abs(d) * rate >= kStep) return mix(from, to, rate);
    return abs(d) <= kStep ? to : from + sign(d) * kStep;
}

void main() {
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? follow(p.a, c.a, k) : c.a;
    vec3 colour = vec3(0.0);
    if (c.a > 0.02) {
        colour = c.rgb / c.a;
    } else if (p.a > 1e-3) {
        colour = p.rgb / p.a;
    }
    fragColor = vec4(colour * alpha, alpha);
}
