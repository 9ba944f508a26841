#version 410 core
// Stretches the scaled main pass over the host viewport: reads src (premultiplied) at uv,
// 0..1 over the whole source, with its bilinear filtering, and writes it unchanged.

in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;

void main() {
    fragColor = texture(src, uv);
}
