// A buffer the host lends a plugin to write a string into, laid so that the byte after its last
// one is the first of a page no one may touch: a write past the buffer traps at once, inside the
// call that made it, not later where the damage shows. One implementation file per system
// (GuardedBufferPosix.cpp, GuardedBufferWin32.cpp).
#pragma once

#include <cstddef>

namespace fx::hostcheck {

class GuardedBuffer {
public:
    /// `size` bytes, zeroed, followed by the guard page.
    explicit GuardedBuffer(std::size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    /// Null when the pages could not be had.
    char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* base_ = nullptr;
    std::size_t mapped_ = 0;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace fx::hostcheck
