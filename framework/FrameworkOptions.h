// Option indices of the framework's option parameters, as the host and the shaders see them.
#pragma once

namespace fx {

/// Scope: "Full Frame" or "Person".
enum class ScopeOption { FullFrame = 0, Person = 1 };

/// Mask_Source: "Alpha (QuarnAlpha)" or "Luma Key".
enum class MaskSourceOption { Alpha = 0, LumaKey = 1 };

/// An option's value as a parameter holds it.
template <typename Option> constexpr float optionIndex(Option option) {
    return static_cast<float>(option);
}

} // namespace fx
