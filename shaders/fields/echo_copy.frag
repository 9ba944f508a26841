#version 410 core
// Echo capture: a plain copy of the visible picture. Reads the premultiplied input at
// uv * maxUV (uv 0..1 over the visible picture) and writes it unchanged, premultiplied.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;  // covered fraction of the input texture

void main() {
    // A texel that is not finite (a float host texture can carry one) is kept as transparent.
    vec4 c = texture(inputTexture, uv * maxUV);
    fragColor = all(lessThanEqual(abs(c), vec4(1.0e30))) ? c : vec4(0.0);
}
