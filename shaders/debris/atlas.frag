#version 410 core
// Debris atlas: a 384 x 256 grid of 12 x 8 tiles of 32 x 32 texels, piece i in column i mod 12,
// row i div 12 (row 0 at the bottom). A piece born this frame (spawned flag of s2Tex set) gets
// the square of this frame's effect (fxTex, premultiplied) centred on its birth point, half-side
// = its size in frame heights (x divided by aspect); the tile of a piece renewed this frame and not
// born again (renew.x <= i < renew.y) is cleared; every other tile is copied from prevAtlas.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;
uniform vec2 renew;

void main() {
    vec2 grid = uv * vec2(12.0, 8.0);
    ivec2 tile = clamp(ivec2(floor(grid)), ivec2(0), ivec2(11, 7));
    int i = tile.y * 12 + tile.x;
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.z < 0.5) {
        float fi = float(i);
        fragColor = fi >= renew.x && fi < renew.y ? vec4(0.0) : texture(prevAtlas, uv);
        return;
    }
    vec2 birth = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    vec2 loc = fract(grid) * 2.0 - 1.0;
    fragColor = texture(fxTex, birth + loc * S2.x * vec2(1.0 / aspect, 1.0));
}
