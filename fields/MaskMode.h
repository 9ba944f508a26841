// How the mask pass decides the subject's cover. The mask program reads it as the float uniform
// `maskMode`; shaders/fields/mask.frag names the same three values.
#pragma once

namespace fx {

/// The values 0 and 1 are also the indices of the Mask_Source options, whose value the frame
/// hands on unchanged while Scope is "Person".
enum class MaskMode { Alpha = 0, LumaKey = 1, WholeFrame = 2 };

/// The uniform value of a mode.
constexpr float maskModeValue(MaskMode mode) { return static_cast<float>(mode); }

} // namespace fx
