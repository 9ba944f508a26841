#version 410 core
// Echo capture: a plain copy of the visible picture. Reads the premultiplied input at
// uv * maxUV (uv 0..1 over the visible picture) and writes it unchanged, premultiplied.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
uniform vec2 maxUV;  // covered fraction of the input texture

void main() {
    fragColor = texture(inputTexture, uv * maxUV);
}
