// Windows guarded buffers: committed pages, the last one made PAGE_NOACCESS.
#include "tools/hostcheck/GuardedBuffer.h"

#include <windows.h>

namespace fx::hostcheck {

// Rounds the size up to whole pages, commits one more as the guard and places the buffer against
// it. With 4096-byte pages, 5000 bytes commit 12288 and data_ starts at offset 3192.
GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    const std::size_t usable = (size + page - 1) / page * page;
    void* base = VirtualAlloc(nullptr, usable + page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (base == nullptr) return;
    char* guard = static_cast<char*>(base) + usable;
    DWORD previous = 0;
    if (!VirtualProtect(guard, page, PAGE_NOACCESS, &previous)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return;
    }
    base_ = base;
    mapped_ = usable + page;
    data_ = guard - size;
}

GuardedBuffer::~GuardedBuffer() {
    // MEM_RELEASE needs size 0 and the address VirtualAlloc returned, so base_ is passed, not
    // data_.
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}

} // namespace fx::hostcheck
