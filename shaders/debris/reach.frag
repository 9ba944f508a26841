#version 410 core
// Debris reach pass: once a frame, after the flip, where each of the 96 pieces can draw, so that
// the render program's tiles and pixels read it instead of working it out for every tile and
// every pixel. Output: 96 x 3 texels, piece i in column i:
//   row 0  projected centre (aspect space), reach disc radius, life (<= 0: dead)
//   row 1  the shape's reach: centre, unit axis along the path
//   row 2  its extents: behind, ahead, across, end-of-life disc radius
// The shared uniforms and pieceReach() come from reach.glsl, inserted after the version line.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    ivec2 piece = ivec2(texel.x, 0);
    vec4 S0 = texelFetch(s0Tex, piece, 0);
    vec4 S1 = texelFetch(s1Tex, piece, 0);
    vec4 S2 = texelFetch(s2Tex, piece, 0);
    float z = texelFetch(s3Tex, piece, 0).x;
    vec2 C = vec2(aspect * 0.5, 0.5);
    if (texel.y == 0) {
        // The reach disc: projected centre and radius, as the drawing tests them.
        float persp = DCAM / max(DCAM + z, 0.35);
        vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
        float spd = length(vec2(S0.z * aspect, S0.w) * persp);
        float ext = S2.x * persp * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 +
                    mFlutA * 0.2 + spd * lastDt * 1.5;
        fragColor = vec4(cp, ext, S1.x);
        return;
    }
    Reach r = pieceReach(S0, S1, S2, z, C);
    fragColor = texel.y == 1 ? vec4(r.centre, r.axis) : vec4(r.back, r.front, r.across, r.disc);
}
