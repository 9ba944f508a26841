#version 410 core
// Mask pass: reads the premultiplied input at uv * maxUV (uv 0..1 over the visible picture) and
// writes one field texel: r = subject coverage (0..1), g = b = 0 (filled by the blur), a = luma of
// the premultiplied picture. Each texel is the mean of a 2 x 2 supersample over its area.
//
// With FX_MOTION defined (a line after #version) the same draw also writes the motion field to
// output 1, from the same four input taps: it reads the previous motion field (prevTex: r trail,
// g raw motion, b luma) and writes r = trail (fading, spreading into the four neighbours),
// g = raw motion of this frame, b = luma of the input over the texel (kept for the next
// comparison), a = 1. That luma is taken of the colour as sampled, premultiplied.

in vec2 uv;
layout(location = 0) out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;      // covered fraction of the input texture
uniform vec2 fieldTexel; // one field texel in uv units
uniform float maskMode;  // one of the MASK_ modes below
uniform float lumaKey;   // luma threshold of the luma key, 0..1

// The mask modes (MaskMode in fields/MaskMode.h): the input's alpha, a luma key, or the whole
// frame (any other value).
const int MASK_ALPHA = 0;
const int MASK_LUMA_KEY = 1;
const int MASK_WHOLE_FRAME = 2;

// Values that are not finite (a float host texture can carry them) would stay in the smoothed
// fields for ever: such a texel counts as transparent, and such a field value as empty.
vec4 finiteOrZero(vec4 v) {
    return all(lessThanEqual(abs(v), vec4(1.0e30))) ? v : vec4(0.0);
}

#ifdef FX_MOTION
layout(location = 1) out vec4 motionColor;

uniform sampler2D prevTex;
uniform float sens;  // sensitivity, 0..1
uniform float decay; // per-frame persistence of the trail, 0..1
uniform float warm;  // 0 while prevTex holds no valid previous frame

// The motion field texel from the input's luma over the texel, lc.
vec4 motionOf(float lc) {
    vec2 e = fieldTexel;
    vec4 p = finiteOrZero(texture(prevTex, uv));

    // Held in range so the smoothstep edges stay apart (edge distance 1.5 thr + 0.02 > 0).
    float thr = mix(0.14, 0.012, clamp(sens, 0.0, 1.0));
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;

    float nb = 0.25 * (finiteOrZero(texture(prevTex, uv + vec2(e.x, 0.0))).r +
                       finiteOrZero(texture(prevTex, uv - vec2(e.x, 0.0))).r +
                       finiteOrZero(texture(prevTex, uv + vec2(0.0, e.y))).r +
                       finiteOrZero(texture(prevTex, uv - vec2(0.0, e.y))).r);
    float trail = max(raw, mix(p.r, nb, 0.5) * decay);
    return vec4(trail, raw, lc, 1.0);
}
#endif

// Texture coordinate of uv position p, held half a texel inside the image so a padded input
// texture never blends its padding into the border.
vec2 inputCoord(vec2 p) {
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    return clamp(clamp(p, 0.0, 1.0) * maxUV, halfTexel, max(maxUV - halfTexel, halfTexel));
}

void main() {
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    float lc = 0.0; // sum of the taps' luma as sampled
    for (int k = 0; k < 4; ++k) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 c = finiteOrZero(texture(inputTexture, inputCoord(p)));
        lc += dot(c.rgb, vec3(0.299, 0.587, 0.114));
        // Straight colour only where there is alpha to divide by.
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = dot(s, vec3(0.299, 0.587, 0.114));
        float cover;
        if (mode == MASK_ALPHA) {
            cover = c.a;
        } else if (mode == MASK_LUMA_KEY) {
            // Fully transparent taps never count, whatever their stored colour.
            cover = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
        } else {
            cover = 1.0;
        }
        m += cover;
        l += y * c.a;
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
#ifdef FX_MOTION
    motionColor = motionOf(0.25 * lc);
#endif
}
