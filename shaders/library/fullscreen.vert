#version 410 core
// Plain full-screen vertex stage: passes the position through and hands on uv, 0..1 over the
// target with v = 0 at the bottom.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;

void main() {
    uv = vUV;
    gl_Position = vPosition;
}
