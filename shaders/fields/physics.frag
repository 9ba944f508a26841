#version 410 core
// Physics field in field uv space.
// Reads the stabilised mask field (fieldTex: g soft mask, a luma), the previous physics field
// (physTex: rg body velocity in uv/s, ba spring displacement in uv) and the previous spring
// state (physVTex: rg spring velocity in uv/s, b and a the previous frame's soft mask and luma).
// Output 0 is the stage's: stage 0 writes the spring state (spring velocity, this frame's g and
// a), stage 1 (body velocity, displacement). Output 1 always holds the spring state, so one draw
// with stage 1 into two targets writes both. Body velocity comes from Lucas-Kanade flow on the
// tracking signal 0.75 g + 0.25 a; the displacement is an underdamped spring (1.6 Hz, damping
// ratio 0.35) driven by the body's acceleration, held within +-0.08 uv per component.
//
// With FX_FLOW_PREPARED defined (a line after #version) the flow reads its gradients and time
// differences from flowTex, made once per texel by fields/flow_prep.frag, instead of taking six
// taps per window position; sampling those differences bilinearly gives the differences of the
// bilinear samples, so the solve is the same. Its ring of neighbours reads the soft mask and the
// previous body velocity from one texture, neighbourTex, made by the same preparation: one tap
// where the full form takes two.

in vec2 uv;
layout(location = 0) out vec4 fragColor;
layout(location = 1) out vec4 springState;

uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel; // one field texel in uv units
uniform float dt;        // simulation step in seconds, 1/240..1/15
uniform float warm;      // 0 while the physics pairs hold no valid history yet
uniform float inertia;   // drive of the spring, 0..2
uniform float stage;     // 0 spring state, 1 body velocity and displacement
#ifdef FX_FLOW_PREPARED
uniform sampler2D flowTex; // rg signal differences across two texels, b change since last frame;
                           // two texels of border on every side
uniform sampler2D neighbourTex; // r soft mask, gb previous body velocity; the same grid as flowTex
#endif

vec4 finiteOrZero(vec4 v) {
    return all(lessThanEqual(abs(v), vec4(1.0e30))) ? v : vec4(0.0);
}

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

#ifdef FX_FLOW_PREPARED
    vec2 flowTexel = 1.0 / vec2(textureSize(flowTex, 0));
#endif

    // Lucas-Kanade over a 5 x 5 window spaced 1.5 texels apart, Gaussian weighted.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
#ifdef FX_FLOW_PREPARED
            vec2 q = (gl_FragCoord.xy + vec2(float(i), float(j)) * 1.5 + 2.0) * flowTexel;
            vec3 f = texture(flowTex, q).rgb;
            vec2 g = f.rg * invTwoE;
            float t = f.b / h;
#else
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2(signalAt(q + vec2(e.x, 0.0)) - signalAt(q - vec2(e.x, 0.0)),
                          signalAt(q + vec2(0.0, e.y)) - signalAt(q - vec2(0.0, e.y))) *
                     invTwoE;
            float t = (signalAt(q) - previousSignalAt(q)) / h;
#endif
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
#ifdef FX_FLOW_PREPARED
        vec2 q = (gl_FragCoord.xy + 2.0 + vec2(cos(ang), sin(ang)) * 2.5) * flowTexel;
        vec3 n = texture(neighbourTex, q).rgb;
        float w = 0.3 + clamp(n.r, 0.0, 1.0);
        nbrSum += n.gb * w;
#else
        vec2 q = uv + vec2(cos(ang), sin(ang)) * e * 2.5;
        float w = 0.3 + clamp(texture(fieldTex, q).g, 0.0, 1.0);
        nbrSum += texture(physTex, q).rg * w;
#endif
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

    // A value that is not finite would ring round the neighbours and stay for ever: such a texel
    // starts again at rest.
    springState = finiteOrZero(vec4(sv * warm, F.g, F.a));
    fragColor = stage < 0.5 ? springState : finiteOrZero(vec4(vel, d * warm));
}
