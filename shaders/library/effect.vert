#version 410 core
// Effect vertex stage for the screen quad: passes the position through and scales the quad's
// 0..1 uv to i_uv, 0..maxUV, the part of the input texture the image covers.
uniform vec2 maxUV;
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 i_uv;

void main() {
    i_uv = vUV * maxUV;
    gl_Position = vPosition;
}
