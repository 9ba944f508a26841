#version 410 core
// Per-texel inputs of the physics field's optical flow, so the flow window reads one texture
// once per position instead of six taps. Drawn over the field grid widened by two texels on
// every side: output texel (x, y) stands for field texel (x - 2, y - 2). With s the tracking
// signal 0.75 g + 0.25 a of the newest mask field (fieldTex) and p the previous frame's signal
// kept in the spring state (physVTex b, a), both read with their indices held to the field the
// way clamp-to-edge sampling holds them, it writes
//   r = s(x + 1, y) - s(x - 1, y), g = s(x, y + 1) - s(x, y - 1), b = s(x, y) - p(x, y), a = 0.
// Bilinear samples of these differences are then exactly the differences of bilinear samples of
// the signal, border included. Output 1 gathers what the physics pass reads on its ring of
// neighbours into one texel: r = the soft mask (fieldTex g), g and b = the previous body
// velocity (physTex r, g), a = 0, so one bilinear tap gives what two gave.

layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 neighbours;

uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;

float signalAt(ivec2 k, ivec2 last) {
    vec4 f = texelFetch(fieldTex, clamp(k, ivec2(0), last), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main() {
    ivec2 last = textureSize(fieldTex, 0) - 1;
    ivec2 k = ivec2(gl_FragCoord.xy) - 2;
    float dx = signalAt(k + ivec2(1, 0), last) - signalAt(k - ivec2(1, 0), last);
    float dy = signalAt(k + ivec2(0, 1), last) - signalAt(k - ivec2(0, 1), last);
    vec4 v = texelFetch(physVTex, clamp(k, ivec2(0), last), 0);
    float dt = signalAt(k, last) - (0.75 * v.b + 0.25 * v.a);
    fragColor = vec4(dx, dy, dt, 0.0);
    ivec2 held = clamp(k, ivec2(0), last);
    neighbours = vec4(texelFetch(fieldTex, held, 0).g, texelFetch(physTex, held, 0).rg, 0.0);
}
