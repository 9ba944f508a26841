// Framework main: sets the effect's read position (the inertia ride), runs the effect, then the
// studio 3D and motion-only reveal stages. Reads i_uv (0..maxUV), the analysis fields at the
// image position uv0 and revealField at i_uv; writes fragColor, premultiplied.

// The ride's two ways to the low-passed displacement. A specialised main program keeps only the
// one its frames use (FX_RIDE_PREFILTERED or FX_RIDE_TAPPED at 0); the general one keeps both
// and chooses by fxInertiaPre.
#ifndef FX_RIDE_PREFILTERED
#define FX_RIDE_PREFILTERED 1
#endif
#ifndef FX_RIDE_TAPPED
#define FX_RIDE_TAPPED 1
#endif

#if FX_GENERIC_INERTIA
vec2 fxRidePrefiltered(vec2 uv0) { return texture(inertiaField, clamp(uv0, 0.0, 1.0)).rg; }

vec2 fxRideTapped(vec2 uv0) {
    float aspYX = resolution.y / max(resolution.x, 1.0); // keeps the tap ring round
    vec2 acc = 2.0 * inertiaD(uv0);
    for (int k = 1; k < 9; ++k) {
        float ang = 2.39996 * float(k);
        float rad = 0.04 * sqrt(float(k) / 8.0);
        acc += inertiaD(uv0 + vec2(cos(ang) * rad * aspYX, sin(ang) * rad));
    }
    return acc / 10.0;
}
#endif

void main() {
    vec2 uv0 = i_uv / maxUV;
    fxUV = i_uv;
    fxUV0 = i_uv;

#if FX_GENERIC_INERTIA
    if (Inertia > 0.0) {
        // Low-passed spring displacement, uv units: read back from the pre-filter pass on large
        // outputs, else the same nine golden-angle taps (weights 2, 1 x 8) taken here.
        vec2 Dm;
#if FX_RIDE_PREFILTERED && FX_RIDE_TAPPED
        if (fxInertiaPre > 0.5) {
            Dm = fxRidePrefiltered(uv0);
        } else {
            Dm = fxRideTapped(uv0);
        }
#elif FX_RIDE_PREFILTERED
        Dm = fxRidePrefiltered(uv0);
#else
        Dm = fxRideTapped(uv0);
#endif
        // Never read further than 0.02 * Inertia away; the dead zone keeps a resting body still.
        float dl = length(Dm);
        if (dl > 0.02) Dm *= 0.02 / dl;
        Dm *= smoothstep(0.0015, 0.005, dl);
        fxUV = i_uv - Dm * Inertia * maxUV;
    }
#endif

    fxMainQuarn();

#if FX_MAKE_3D
    // Works at the undisplaced position.
    if (Studio_3D > 0.001)
        fragColor = make3DPM(fragColor, uv0, 0.9 * Studio_3D, 0.6 * Studio_3D, 0.7 * Studio_3D);
#endif

#if FX_MOTION_REVEAL
    // The reveal field covers the whole input texture, so it is read at i_uv, not uv0.
    if (Motion_Mode > 0.5 && Motion > 0.001) {
        float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
        fragColor = mix(srcPM(uv0), fragColor, mix(1.0, mv, Motion));
    }
#endif

    // Studio 3D and a Motion above 1 can leave rgb above alpha; the host needs valid
    // premultiplied colour.
    fragColor = safePM(fragColor);
}
