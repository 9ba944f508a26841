// The scene, drawn per pixel on the CPU. Positions are in picture heights from the top-left
// corner (x runs to the aspect ratio), so any output size shows the same composition.
#include "tools/support/DefaultScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace fx::support {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

double smoothstep(double edge0, double edge1, double x) {
    const double t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// Integer hash to [0, 1): the same on every machine.
double hash(std::int32_t x, std::int32_t y) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFFu) / 16777216.0;
}

double valueNoise(double x, double y) {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx);
    const auto iy = static_cast<std::int32_t>(fy);
    const double tx = smoothstep(0.0, 1.0, x - fx);
    const double ty = smoothstep(0.0, 1.0, y - fy);
    const double top = hash(ix, iy) + (hash(ix + 1, iy) - hash(ix, iy)) * tx;
    const double bottom = hash(ix, iy + 1) + (hash(ix + 1, iy + 1) - hash(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
}

// A tiled wall under a cool-to-warm gradient and a light from the top right, with plaster
// noise and a vignette.
Colour backdropAt(double x, double y, double aspect) {
    const Colour top{0.26, 0.40, 0.56};
    const Colour bottom{0.74, 0.66, 0.55};
    Colour c = mix(top, bottom, y);
    const double lx = x / aspect - 0.85;
    const double ly = y - 0.1;
    c = mix(c, Colour{0.98, 0.95, 0.85}, 0.55 * std::exp(-(lx * lx + ly * ly) * 6.0));
    const double tile = 0.125;
    const double tx = x / tile;
    const double ty = y / tile;
    const double checker =
        (static_cast<int>(std::floor(tx)) + static_cast<int>(std::floor(ty))) % 2 == 0 ? 1.0 : -1.0;
    const double gx = std::min(tx - std::floor(tx), std::ceil(tx) - tx);
    const double gy = std::min(ty - std::floor(ty), std::ceil(ty) - ty);
    const double grout = 1.0 - smoothstep(0.02, 0.06, std::min(gx, gy));
    const double plaster =
        valueNoise(x * 24.0, y * 24.0) * 0.6 + valueNoise(x * 70.0, y * 70.0) * 0.4;
    const double shade = 1.0 + 0.05 * checker + 0.25 * (plaster - 0.5) - 0.2 * grout;
    const double dx = x / aspect - 0.5;
    const double dy = y - 0.5;
    const double vignette = 1.0 - 0.55 * (dx * dx + dy * dy);
    return {c.r * shade * vignette, c.g * shade * vignette, c.b * shade * vignette};
}

// Where the subject is at a time: travel right, hold, travel back, hold; one turn a loop.
struct Pose {
    double x, y, angle;
};

Pose poseAt(double seconds, double aspect) {
    const double u = seconds / kSceneLoopSeconds - std::floor(seconds / kSceneLoopSeconds);
    double travel = 0.0;
    if (u < 0.35)
        travel = smoothstep(0.0, 0.35, u);
    else if (u < 0.5)
        travel = 1.0;
    else if (u < 0.85)
        travel = 1.0 - smoothstep(0.5, 0.85, u);
    const double left = 0.32 * aspect;
    const double right = 0.68 * aspect;
    return {left + (right - left) * travel, 0.52 + 0.05 * std::sin(4.0 * kPi * u),
            2.0 * kPi * u + 0.3 * std::sin(2.0 * kPi * u)};
}

constexpr double kRadius = 0.2;
constexpr double kFeather = 0.012; // the soft alpha edge, in picture heights

// Signed distance-like measure to the five-lobed outline: negative inside.
double outline(double dx, double dy, double angle) {
    const double r = std::sqrt(dx * dx + dy * dy);
    const double phi = std::atan2(dy, dx) - angle;
    return r - kRadius * (1.0 + 0.16 * std::cos(5.0 * phi));
}

// The subject's colour at an offset from its centre, in its own turning frame.
Colour subjectAt(double dx, double dy, double angle) {
    const double c = std::cos(-angle);
    const double s = std::sin(-angle);
    const double lx = dx * c - dy * s;
    const double ly = dx * s + dy * c;
    const double r = std::sqrt(lx * lx + ly * ly) / kRadius;
    Colour col = mix(Colour{1.0, 0.88, 0.42}, Colour{0.92, 0.30, 0.16}, clamp01(r));
    const double bands = 0.5 + 0.5 * std::sin(lx / kRadius * 9.0);
    col = mix(col, Colour{0.55, 0.12, 0.28}, 0.28 * smoothstep(0.6, 0.9, bands));
    const double ring = std::fabs(r - 0.55);
    col = mix(col, Colour{0.18, 0.06, 0.10}, 0.7 * (1.0 - smoothstep(0.02, 0.05, ring)));
    // Two dark spots off-centre make the turning easy to follow.
    for (const double side : {-1.0, 1.0}) {
        const double ex = lx - 0.3 * kRadius;
        const double ey = ly - side * 0.22 * kRadius;
        const double d = std::sqrt(ex * ex + ey * ey) / kRadius;
        col = mix(col, Colour{0.06, 0.04, 0.08}, 1.0 - smoothstep(0.07, 0.1, d));
    }
    const double highlight =
        1.0 - smoothstep(0.0, 0.45, std::hypot(lx + 0.35 * kRadius, ly - 0.35 * kRadius) / kRadius);
    return mix(col, Colour{1.0, 1.0, 0.95}, 0.35 * highlight);
}

std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0)); }

} // namespace

std::vector<std::uint8_t> renderScene(std::uint32_t width, std::uint32_t height, double seconds,
                                      double backdrop) {
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    const double aspect = static_cast<double>(width) / height;
    const Pose pose = poseAt(seconds, aspect);
    const double shadowOffset = 0.035;
    const double backdropAlpha = clamp01(backdrop);

    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            const double x = (column + 0.5) / height;
            const double y = (row + 0.5) / height;
            const double dx = x - pose.x;
            const double dy = y - pose.y;
            // The backdrop, darkened under the subject's soft shadow.
            Colour back = backdropAt(x, y, aspect);
            const double shadow =
                1.0 -
                smoothstep(-0.03, 0.05, outline(dx - shadowOffset, dy - shadowOffset, pose.angle));
            back = mix(back, Colour{0.0, 0.0, 0.0}, 0.45 * shadow);
            const double subjectAlpha =
                1.0 - smoothstep(-kFeather, kFeather, outline(dx, dy, pose.angle));
            const Colour front = subjectAt(dx, dy, pose.angle);
            // Subject over backdrop, premultiplied.
            const double behind = backdropAlpha * (1.0 - subjectAlpha);
            const double alpha = subjectAlpha + behind;
            std::uint8_t* p = pixels.data() + (std::size_t(row) * width + column) * 4;
            p[0] = toByte(front.r * subjectAlpha + back.r * behind);
            p[1] = toByte(front.g * subjectAlpha + back.g * behind);
            p[2] = toByte(front.b * subjectAlpha + back.b * behind);
            p[3] = toByte(alpha);
        }
    }
    return pixels;
}

} // namespace fx::support
