// The process-wide list of GL_RGBA8 targets shared, per GL context and size, between instances.
// Render thread only, so there is no lock.
#pragma once

#include "gl/RenderTarget.h"

#include <cstddef>

namespace fx {

/// An entry of the shared list; instances hold it through a slot (a pointer, or null).
struct SharedTarget {
    const void* context = nullptr; ///< the GL context current when the entry was made
    int width = 0;                 ///< texels
    int height = 0;
    GLenum format = GL_RGBA8;
    int useCount = 0; ///< slots holding the entry
    RenderTarget target;
};

/// Puts an entry of the current context at w × h with a present target into `slot`: keeps the one
/// it holds if it fits, else releases it and takes a matching entry or makes one. False, with the
/// slot empty, when no target could be made.
[[nodiscard]] bool acquireShared(SharedTarget*& slot, int width, int height);

/// Empties the slot and drops its use; the last use removes the entry and deletes its target.
/// Call with the entry's context current. Does nothing on an empty slot.
void releaseShared(SharedTarget*& slot);

/// Number of entries in the list, for tests.
std::size_t sharedTargetCount();

} // namespace fx
