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

void main() {
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    vec3 colour = vec3(0.0);
    if (c.a > 0.02) {
        colour = c.rgb / c.a;
    } else if (p.a > 1e-3) {
        colour = p.rgb / p.a;
    }
    fragColor = vec4(colour * alpha, alpha);
}
