// Placing an input picture of any size into the output size: scaled to fit with transparent
// bars, scaled to fill and cropped, or stretched.
#pragma once

#include "tools/render/Image.h"
#include "tools/render/Options.h"

#include <cstdint>

namespace fx::render {

/// `image` resampled into `width` x `height` as `mode` says, centred; the same image when it has
/// that size already. Resampling weighs premultiplied colour (straight images are premultiplied
/// first), so bars and transparent areas cast no dark fringes; shrinking averages every source
/// pixel it covers.
Image fittedImage(const Image& image, std::uint32_t width, std::uint32_t height, FitMode mode);

} // namespace fx::render
