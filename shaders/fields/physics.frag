#version 410 core
// Physics field in field uv space, one program for two stages with the same inputs.
// Reads the stabilised mask field (fieldTex: g soft mask, a luma), the previous physics field
// (physTex: rg body velocity in uv/s, ba spring displacement in uv) and the previous spring
// state (physVTex: rg spring velocity in uv/s, b and a the previous frame's soft mask and luma).
// Stage 0 writes (spring velocity, this frame's g and a); stage 1 writes (body velocity,
// displacement). Body velocity comes from Lucas-Kanade flow on the tracking signal
// 0.75 g + 0.25 a; the displacement is an underdamped spring (1.6 Hz, damping ratio 0.35)
// driven by the body's acceleration, held within +-0.08 uv per component.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel; // one field texel in uv units
uniform float dt;        // simulation step in seconds, 1/240..1/15
uniform float warm;      // 0 while the physics pairs hold no valid history yet
uniform float inertia;   // drive of the spring, 0..2
uniform float stage;     // 0 spring state, 1 body velocity and displacement

float signalAt(vec2 q) {
    vec4 f = texture(fieldTex, q);
    return 0.75 * f.g + 0.25 * f.a;
}

float previousSignalAt(vec2 q) {
    vec4 v = texture(physVTex, q);
    return 0.75 * v.b + 0.25 * v.a;
}

void main() {
    vec2 e = fieldTexel;
    // The caller keeps dt within 1/240..1/15; the floor only keeps the divisions finite.
    float h = max(dt, 1e-4);
    vec2 invTwoE = 0.5 / max(e, vec2(1e-6));

    vec4 F = texture(fieldTex, uv);
    vec4 P = texture(physTex, uv);
    vec4 V = texture(physVTex, uv);

    // Lucas-Kanade over a 5 x 5 window spaced 1.5 texels apart, Gaussian weighted.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2(signalAt(q + vec2(e.x, 0.0)) - signalAt(q - vec2(e.x, 0.0)),
                          signalAt(q + vec2(0.0, e.y)) - signalAt(q - vec2(0.0, e.y))) *
                     invTwoE;
            float t = (signalAt(q) - previousSignalAt(q)) / h;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001; // Tikhonov regularisation
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) /
              max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    vn *= smoothstep(0.03, 0.09, length(vn)); // keying and sensor noise is no motion
    float trust = smoothstep(20.0, 200.0, tr) * warm; // flow only where there is structure

    // Neighbour velocity on a ring of 2.5 texels; velocities inside the body count more.
    vec2 nbrSum = vec2(0.0);
    float nbrW = 0.0;
    for (int k = 0; k < 8; ++k) {
        float ang = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(ang), sin(ang)) * e * 2.5;
        float w = 0.3 + clamp(texture(fieldTex, q).g, 0.0, 1.0);
        nbrSum += texture(physTex, q).rg * w;
        nbrW += w;
    }
    vec2 nbr = nbrSum / nbrW;

    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-h * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, P.rg, 0.35) * keep, vn, 0.6 * trust) * warm;
    vec2 acc = clamp((vel - P.rg) / h, -6.0, 6.0);

    // Semi-implicit Euler: the new spring velocity moves the displacement.
    const float stiffness = 101.0;
    float damping = 2.0 * 0.35 * sqrt(stiffness);
    vec2 sv = V.rg + (-stiffness * P.ba - damping * V.rg - 3.0 * inertia * acc) * h;
    vec2 d = clamp(P.ba + sv * h, -0.08, 0.08);

    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, d * warm);
}
