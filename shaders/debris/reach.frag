#version 410 core
// Debris reach pass: once a frame, after the flip, where each of the 96 pieces can draw, so that
// the render program's tiles and pixels read it instead of working it out for every tile and
// every pixel. Output: 96 x 2 texels, piece i in column i:
//   row 0  the shape's reach, a rectangle: its middle (aspect space), its unit axis along the
//          path divided by its half-length
//   row 1  the projected centre, the reach disc's radius, the rectangle's half-length divided by
//          its half-width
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
    Reach r = pieceReach(S0, S1, S2, z, C);
    if (texel.y == 0) {
        fragColor = reachRow0(r);
        return;
    }
    // The reach disc: projected centre and radius, as the drawing tests them.
    float persp = DCAM / max(DCAM + z, 0.35);
    vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
    float spd = length(vec2(S0.z * aspect, S0.w) * persp);
    float ext = S2.x * persp * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 +
                spd * lastDt * 1.5;
    fragColor = vec4(cp, ext, r.halfLen / r.across);
}
