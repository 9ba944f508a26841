#version 410 core
// Motion field in field uv space. Reads the premultiplied input at uv * maxUV and the previous
// motion field (prevTex: r trail, g raw motion, b luma) and writes r = trail (fading, spreading
// into the four neighbours), g = raw motion of this frame, b = luma of the input over the
// texel (kept for the next comparison), a = 1. Luma is taken of the colour as sampled.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;      // covered fraction of the input texture
uniform vec2 fieldTexel; // one field texel in uv units
uniform float sens;      // sensitivity, 0..1
uniform float decay;     // per-frame persistence of the trail, 0..1
uniform float warm;      // 0 while prevTex holds no valid previous frame

// Texture coordinate of uv position p, held half a texel inside the image so a padded input
// texture never blends its padding into the border.
vec2 inputCoord(vec2 p) {
    vec2 halfTexel = 0.5 / vec2(textureSize(inputTexture, 0));
    return clamp(clamp(p, 0.0, 1.0) * maxUV, halfTexel, max(maxUV - halfTexel, halfTexel));
}

float lumaAt(vec2 p) {
    vec4 c = texture(inputTexture, inputCoord(p));
    return dot(c.rgb, vec3(0.299, 0.587, 0.114));
}

void main() {
    vec2 o = fieldTexel * 0.25;
    float lc = 0.25 * (lumaAt(uv + vec2(-o.x, -o.y)) + lumaAt(uv + vec2(o.x, -o.y)) +
                       lumaAt(uv + vec2(-o.x, o.y)) + lumaAt(uv + vec2(o.x, o.y)));
    // The previous field's taps lie on texel centres: each is one texel read whole, the border
    // repeated as clamp-to-edge sampling repeats it.
    ivec2 k = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(prevTex, 0) - 1;
    vec4 p = texelFetch(prevTex, k, 0);

    // Held in range so the smoothstep edges stay apart (edge distance 1.5 thr + 0.02 > 0).
    float thr = mix(0.14, 0.012, clamp(sens, 0.0, 1.0));
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;

    float nb = 0.25 * (texelFetch(prevTex, min(k + ivec2(1, 0), last), 0).r +
                       texelFetch(prevTex, max(k - ivec2(1, 0), ivec2(0)), 0).r +
                       texelFetch(prevTex, min(k + ivec2(0, 1), last), 0).r +
                       texelFetch(prevTex, max(k - ivec2(0, 1), ivec2(0)), 0).r);
    float trail = max(raw, mix(p.r, nb, 0.5) * decay);

    fragColor = vec4(trail, raw, lc, 1.0);
}
