// POSIX guarded buffers: anonymous pages, the last one made inaccessible with mprotect.
#include "tools/hostcheck/GuardedBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

namespace fx::hostcheck {

// Rounds the size up to whole pages, adds one page as the guard and hands out the bytes just
// before it. With 4096-byte pages, 300 bytes map 8192 and data_ starts at offset 3796.
GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t usable = (size + page - 1) / page * page;
    void* base =
        mmap(nullptr, usable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    char* guard = static_cast<char*>(base) + usable;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(base, usable + page);
        return;
    }
    base_ = base;
    mapped_ = usable + page;
    data_ = guard - size;
}

GuardedBuffer::~GuardedBuffer() {
    // base_ stays null after a failed construction, so nothing is unmapped then.
    if (base_ != nullptr) munmap(base_, mapped_);
}

} // namespace fx::hostcheck
