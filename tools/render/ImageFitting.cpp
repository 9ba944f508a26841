// Separable resampling with a triangle filter widened by the shrink factor, one axis at a time.
#include "tools/render/ImageFitting.h"

#include "tools/render/AlphaConversion.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fx::render {

namespace {

/// For each output pixel along one axis: the first source pixel and the weights from there;
/// no weights means the pixel lies in a bar.
struct AxisTaps {
    // Index into the source axis. It stays 0 for a bar pixel, where the empty weights keep it from
    // being used.
    std::vector<std::uint32_t> first;
    // Where present, one output pixel's weights add up to 1.
    std::vector<std::vector<float>> weights;
};

// `scale` output pixels per source pixel; source pixel 0 starts at output position `offset`.
AxisTaps axisTaps(std::uint32_t outputSize, std::uint32_t sourceSize, double scale, double offset) {
    AxisTaps taps;
    taps.first.assign(outputSize, 0);
    taps.weights.assign(outputSize, {});
    // In source pixels. Enlarging keeps a radius of 1, which is linear interpolation; shrinking to
    // a quarter gives 4, so the filter spans eight source pixels and skips none.
    const double radius = std::max(1.0, 1.0 / scale);
    // A 200x100 picture contained in 100x100 has scale 0.5 and a row offset of 25, so rows 25 to
    // 74 get weights and the others stay bars. When covering, the column offset is -50 and the
    // clamps keep the loop inside the output.
    const long begin = std::lround(std::max(0.0, offset));
    const long end = std::lround(std::min<double>(outputSize, offset + sourceSize * scale));
    for (long i = begin; i < end; ++i) {
        // The middle of output pixel i in source coordinates: at scale 1 and offset -50, pixel 0
        // maps to 50.5, the middle of source pixel 50.
        const double centre = (i + 0.5 - offset) / scale;
        const long low = static_cast<long>(std::floor(centre - radius));
        const long high = static_cast<long>(std::ceil(centre + radius));
        std::vector<float> weights;
        const long firstIndex = std::clamp<long>(low, 0, long(sourceSize) - 1);
        weights.assign(static_cast<std::size_t>(std::clamp<long>(high, 0, long(sourceSize) - 1) -
                                                firstIndex + 1),
                       0.0f);
        double total = 0.0;
        for (long j = low; j <= high; ++j) {
            // At scale 0.5 and centre 3 the radius is 2, and source pixels 1 to 4 weigh 0.25,
            // 0.75, 0.75 and 0.25.
            const double w = std::max(0.0, 1.0 - std::abs(j + 0.5 - centre) / radius);
            if (w <= 0.0) continue;
            // Past the picture's edge the edge pixel repeats.
            const long at = std::clamp<long>(j, 0, long(sourceSize) - 1);
            // Several taps may land on the edge pixel, hence the addition: at centre 1 and radius
            // 2, pixel 0 collects 0.75 and the 0.25 of position -1.
            weights[static_cast<std::size_t>(at - firstIndex)] += static_cast<float>(w);
            total += w;
        }
        // Dividing by the sum keeps a flat colour unchanged at every scale and at the edges.
        for (float& w : weights)
            w = static_cast<float>(w / total);
        taps.first[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(firstIndex);
        taps.weights[static_cast<std::size_t>(i)] = std::move(weights);
    }
    return taps;
}

} // namespace

Image fittedImage(const Image& image, std::uint32_t width, std::uint32_t height, FitMode mode) {
    // This path keeps the image's own alpha mode, while a resampled result is premultiplied, so
    // callers have to go by the result's alpha field.
    if (image.width == width && image.height == height) return image;
    const Image source = premultiplied(image);
    double scaleX = double(width) / source.width;
    double scaleY = double(height) / source.height;
    if (mode == FitMode::Contain) scaleX = scaleY = std::min(scaleX, scaleY);
    if (mode == FitMode::Cover) scaleX = scaleY = std::max(scaleX, scaleY);
    // Half the leftover goes on either side; a negative leftover crops equally from both.
    const AxisTaps columns =
        axisTaps(width, source.width, scaleX, (width - source.width * scaleX) / 2.0);
    const AxisTaps rows =
        axisTaps(height, source.height, scaleY, (height - source.height * scaleY) / 2.0);

    // Across first: every source row to the output width, in float.
    std::vector<float> across(std::size_t(source.height) * width * 4, 0.0f);
    for (std::uint32_t y = 0; y < source.height; ++y) {
        const std::uint8_t* in = &source.pixels[std::size_t(y) * source.width * 4];
        float* out = &across[std::size_t(y) * width * 4];
        for (std::uint32_t x = 0; x < width; ++x) {
            // A bar column has no weights, so its sum stays zero, which is transparent.
            const std::vector<float>& w = columns.weights[x];
            const std::uint8_t* p = in + std::size_t(columns.first[x]) * 4;
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < w.size(); ++k, p += 4)
                for (int c = 0; c < 4; ++c)
                    sum[c] += w[k] * p[c];
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = sum[c];
        }
    }
    Image result;
    result.width = width;
    result.height = height;
    result.alpha = AlphaMode::Premultiplied;
    result.pixels.assign(std::size_t(width) * height * 4, 0);
    std::vector<float> sum(std::size_t(width) * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::vector<float>& w = rows.weights[y];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t k = 0; k < w.size(); ++k) {
            const float* p = &across[(rows.first[y] + k) * width * 4];
            for (std::size_t i = 0; i < sum.size(); ++i)
                sum[i] += w[k] * p[i];
        }
        std::uint8_t* out = &result.pixels[std::size_t(y) * width * 4];
        for (std::size_t i = 0; i < sum.size(); i += 4) {
            // Alpha is rounded first and then caps the colours, because separate rounding could
            // otherwise leave a colour above its alpha, which premultiplied pixels must not have.
            const long alpha = std::clamp(std::lround(sum[i + 3]), 0L, 255L);
            for (int c = 0; c < 3; ++c)
                out[i + c] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(sum[i + c]), 0L, alpha));
            out[i + 3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return result;
}

} // namespace fx::render
