#version 410 core
// Debris simulation: one fragment per piece of a 96 x 1 target. Reads the previous state (s0Tex
// .. s3Tex, texel (i, 0)), the effect drawn this frame (fxTex, premultiplied), the physics field
// (physTex rg: body velocity, uv/s), the mask field (fieldTex: r mask, g small blur, b large
// blur) and the motion field (motionTex r, used when useMotion > 0.5). Writes one stage of the
// new state, chosen by `stage`:
//   0 (position, velocity)      uv, uv/s, y up
//   1 (life, gravity, angle, spin)
//   2 (size, phase, spawned flag, life-span factor)
//   3 (depth z, depth speed, tilt, tilt speed)
// Lengths that must match in x and y (normals, speeds, sizes) are in aspect space, where x is
// scaled by `aspect` and one unit is one frame height.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D physTex;
uniform sampler2D fieldTex;
uniform sampler2D motionTex;
uniform sampler2D s3Tex;
uniform float useMotion;
uniform float dt;      // simulation step, s
uniform float amount;  // Debris, 0..1
uniform float inertia; // share of the body's velocity passed on, 0..2
uniform float seed;    // per-frame seed
uniform float stage;   // which stage this pass writes
uniform float aspect;  // canvas width / height

uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide; // the material's collisions times Collide
uniform float mFloor;   // Ground
// The pieces renewed this frame, renew.x <= i < renew.y: their whole state is cleared, so they
// are dead and may be born again at once (on the host's clock only; else the range is empty).
uniform vec2 renew;

float hash(vec2 p) {
    p = fract(p * vec2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return fract(p.x * p.y);
}

float wideMask(vec2 q) { return texture(fieldTex, q).b; }

vec2 wideMaskGradient(vec2 q) {
    return vec2(wideMask(q + vec2(0.004, 0.0)) - wideMask(q - vec2(0.004, 0.0)),
                wideMask(q + vec2(0.0, 0.004)) - wideMask(q - vec2(0.0, 0.004)));
}

bool finite4(vec4 v) { return all(lessThanEqual(abs(v), vec4(1.0e30))); }

/// One piece's sixteen numbers, as the four stages hold them.
struct Piece {
    vec2 pos;
    vec2 vel;
    float life;
    float grav;
    float angle;
    float spin;
    float size;
    float phase;
    float spawned;
    float lifeFactor;
    float z;
    float zSpeed;
    float tilt;
    float tiltSpeed;
};

/// Bounces a living piece off the moving body and pushes it out of it: only pieces at its
/// depth, inside the subject's mask, where the wide mask has a direction.
void bounceOffBody(inout Piece p) {
    vec4 F = texture(fieldTex, p.pos);
    if (!(F.r > 0.5)) return;
    vec2 gr = wideMaskGradient(p.pos);
    vec2 gP = vec2(gr.x / aspect, gr.y);
    float gLen = length(gP);
    if (!(gLen > 0.000001)) return;
    vec2 n = -gP / gLen;
    vec2 vP = vec2(p.vel.x * aspect, p.vel.y);
    vec2 bP = texture(physTex, p.pos).rg * 1.6;
    bP.x *= aspect;
    vec2 vr = vP - bP;
    float vn = dot(vr, n);
    if (vn < 0.0) {
        vec2 vt = vr - vn * n;
        float r = mRest * mCollide;
        float f = mFric * mCollide;
        vr = -r * vn * n + vt * (1.0 - f);
        p.spin += (vt.x * n.y - vt.y * n.x) * 40.0 * f;
        p.tiltSpeed += abs(vn) * 6.0 * f;
        vP = bP + vr;
        p.vel = vec2(vP.x / aspect, vP.y);
    }
    float pen = max((F.g - 0.5) * 0.03, 0.0) + 0.004;
    p.pos += vec2(n.x / aspect, n.y) * pen * mCollide;
}

/// The floor stops a falling piece, bounces it and lays it down flat.
void restOnFloor(inout Piece p) {
    float fy = 0.03 + p.size * 0.5;
    if (!(p.pos.y < fy)) return;
    p.pos.y = fy;
    if (p.vel.y < 0.0) {
        p.vel.y = -p.vel.y * mRest;
        if (p.vel.y < 0.06) p.vel.y = 0.0;
        p.vel.x *= 1.0 - mFric * 0.7;
        p.spin *= 0.4;
        p.tiltSpeed *= 0.3;
    }
    p.vel.x *= exp(-dt * 6.0 * mFric);
    p.tilt = mix(p.tilt, floor(p.tilt / 3.14159 + 0.5) * 3.14159, 0.25);
}

/// One step of a living piece.
void advance(inout Piece p, float fi, float lifeS) {
    // Drag and gravity solved exactly over dt, so the path does not depend on the frame
    // rate; a bigger piece has more mass for its drag.
    float sizeMid = (mSizeMin + mSizeMax) * 0.5;
    float tau = max(mTau * clamp(p.size / max(sizeMid, 0.0001), 0.35, 2.8), 0.0001);
    float k = exp(-dt / tau);
    vec2 g = vec2(0.0, -p.grav * tau);
    vec2 u = p.vel;
    p.vel = g + (u - g) * k;
    p.vel += (vec2(hash(vec2(fi, seed)), hash(vec2(seed, fi + 5.0))) - 0.5) * mTurb *
             vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
    p.pos += g * dt + (u - g) * tau * (1.0 - k);
    float age = (1.0 - p.life) * mLife;

    // Not those just born.
    if (mCollide > 0.0 && age > 0.08 && abs(p.z) < 0.28) bounceOffBody(p);
    // Rising and drifting pieces ignore the floor.
    if (mFloor > 0.5 && mCollide > 0.0 && p.grav > 0.05) restOnFloor(p);

    // Side walls; there is no ceiling.
    if (mCollide > 0.0) {
        if (p.pos.x < 0.0 && p.vel.x < 0.0) {
            p.pos.x = 0.0;
            p.vel.x = -p.vel.x * mRest;
        }
        if (p.pos.x > 1.0 && p.vel.x > 0.0) {
            p.pos.x = 1.0;
            p.vel.x = -p.vel.x * mRest;
        }
    }

    p.zSpeed *= k;
    p.z = clamp(p.z + p.zSpeed * dt, -1.1, 3.0);

    p.angle += p.spin * dt;
    p.spin *= exp(-dt / 1.5);
    p.tilt += p.tiltSpeed * dt;
    p.tiltSpeed *= exp(-dt / 2.0);

    p.life -= dt / max(mLife * lifeS, 0.001);
    if (p.pos.x < -0.2 || p.pos.x > 1.2 || p.pos.y < -0.2 || p.pos.y > 1.35) p.life = 0.0;
}

/// A dead piece is born at the first of up to 24 candidate points on the subject's outline that
/// moves fast enough (or drips from its underside); false when none qualifies.
bool bear(inout Piece p, float fi) {
    if (!(hash(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95))) return false;
    // Three drips in four are refused, whichever candidate offers one.
    bool dripRefused = hash(vec2(fi + 3.0, seed * 2.3)) > 0.25;
    for (int kc = 0; kc < 24; ++kc) {
        float fk = float(kc);
        vec2 c = vec2(hash(vec2(fi * 1.37 + fk, seed * 1.1)),
                      hash(vec2(fk * 2.11 + fi, seed * 1.7 + 3.0)));
        vec2 bv = texture(physTex, c).rg * 1.6;
        float speed = length(vec2(bv.x * aspect, bv.y));
        float b = wideMask(c);
        float edge = 1.0 - abs(b - 0.5) * 2.0;
        float m = useMotion > 0.5 ? texture(motionTex, c).r : 1.0;
        if (edge < 0.35 || m < 0.3 || texture(fxTex, c).a < 0.6) continue;
        vec2 gr = wideMaskGradient(c);
        float gLen = length(gr);
        vec2 outDir = gLen > 0.00001 ? -gr / gLen : vec2(0.0);
        bool drip = mDrip > 0.0 && outDir.y < -0.55 && speed < 0.15;
        if (speed < 0.15 && !drip) continue;
        if (drip && dripRefused) continue;

        float a = hash(vec2(fi, seed + 7.0));
        float b2 = hash(vec2(fi + 9.0, seed));
        float c3 = hash(vec2(seed, fi * 3.0));
        float d4 = hash(vec2(seed * 0.7, fi + 11.0));
        float s = smoothstep(0.15, 1.2, speed);
        vec2 carried = bv * mInherit * inertia;

        p.pos = c;
        if (drip) {
            p.vel = vec2(0.0, -0.05);
        } else {
            p.vel = carried +
                    outDir * (mPop * (0.6 + 0.8 * c3) * (0.5 + s)) * vec2(1.0 / aspect, 1.0) *
                        inertia +
                    (vec2(a, b2) - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + s);
        }
        p.z = 0.0;
        p.zSpeed = drip ? 0.0 : (d4 - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + s) * inertia;
        p.life = 1.0;
        p.grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * a : mG * (0.8 + 0.4 * a);
        p.angle = 0.0;
        p.spin = (b2 - 0.5) * 2.0 * mSpin * (0.5 + s);
        p.tilt = 0.0;
        p.tiltSpeed = (c3 - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + s);

        // A wide log-normal spread of sizes: many tiny bits, a few big chunks.
        float mid = (mSizeMin + mSizeMax) * 0.5;
        float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
        p.size = mix(mid, target, s * abs(mSizeBy)) * (0.65 + 0.7 * c3);
        p.size *= exp((d4 - 0.5) * 1.9);
        p.size = clamp(p.size, 0.4 * mSizeMin, 2.0 * mSizeMax);

        // Light pieces are flung harder, heavy ones lag.
        float massK = clamp(p.size / max(mid, 0.0001), 0.4, 2.5);
        if (!drip)
            p.vel = (p.vel - carried) / sqrt(massK) + carried * (0.7 + 0.6 * fract(b2 * 5.3));

        p.lifeFactor = 0.6 + 0.8 * fract(a * 7.31 + d4);
        p.phase = a * 97.0;
        p.spawned = 1.0;
        return true;
    }
    return false;
}

void main() {
    int ii = int(gl_FragCoord.x);
    float fi = float(ii);
    vec4 S0 = texelFetch(s0Tex, ivec2(ii, 0), 0);
    vec4 S1 = texelFetch(s1Tex, ivec2(ii, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(ii, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(ii, 0), 0);
    Piece p = Piece(S0.xy, S0.zw, S1.x, S1.y, S1.z, S1.w, S2.x, S2.y, 0.0, S2.w, S3.x, S3.y, S3.z,
                    S3.w);
    float lifeS = S2.w > 0.1 ? S2.w : 1.0;
    if (fi >= renew.x && fi < renew.y) {
        p = Piece(vec2(0.0), vec2(0.0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
        lifeS = 1.0;
    }

    if (p.life > 0.0) {
        advance(p, fi, lifeS);
    } else if (!bear(p, fi)) {
        p.life = 0.0;
        p.lifeFactor = lifeS;
    }

    vec4 o0 = vec4(p.pos, p.vel);
    vec4 o1 = vec4(max(p.life, 0.0), p.grav, p.angle, p.spin);
    vec4 o2 = vec4(p.size, p.phase, p.spawned, p.lifeFactor);
    vec4 o3 = vec4(p.z, p.zSpeed, p.tilt, p.tiltSpeed);
    // A value that is not finite would be carried into every later frame: such a piece dies
    // with a clean, all-zero state instead.
    if (!(finite4(o0) && finite4(o1) && finite4(o2) && finite4(o3))) {
        o0 = vec4(0.0);
        o1 = vec4(0.0);
        o2 = vec4(0.0);
        o3 = vec4(0.0);
    }
    fragColor = stage < 0.5 ? o0 : stage < 1.5 ? o1 : stage < 2.5 ? o2 : o3;
}
