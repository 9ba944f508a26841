// The shared-target list: entries matched by GL context, size and format, freed by use count.
#include "gl/SharedTargets.h"

#include "platform/platform.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <vector>

namespace fx {

namespace {

using SharedList = std::vector<std::unique_ptr<SharedTarget>>;

/// The list, destroyed at unload. No context is current then, so an entry a host never released
/// is forgotten without deleting its GL objects; entries normally leave through releaseShared.
struct SharedListHolder {
    SharedList entries;
    ~SharedListHolder() {
        for (auto& e : entries)
            e->target.abandon();
    }
};

SharedList& sharedList() {
    static SharedListHolder holder;
    return holder.entries;
}

bool matches(const SharedTarget& e, const void* context, int width, int height) {
    return e.context == context && e.width == width && e.height == height && e.format == GL_RGBA8 &&
           e.target.isPresent();
}

} // namespace

bool acquireShared(SharedTarget*& slot, int width, int height) {
    const void* context = platform::currentGlContext();
    if (slot != nullptr && matches(*slot, context, width, height)) return true;

    releaseShared(slot);
    SharedList& list = sharedList();
    for (const std::unique_ptr<SharedTarget>& e : list) {
        if (matches(*e, context, width, height)) {
            ++e->useCount;
            slot = e.get();
            return true;
        }
    }

    if (context == nullptr) return false; // nothing can be made without a context
    auto entry = std::make_unique<SharedTarget>();
    entry->context = context;
    entry->width = width;
    entry->height = height;
    entry->format = GL_RGBA8;
    entry->useCount = 1;
    if (!entry->target.create(width, height, GL_RGBA8)) return false;
    slot = entry.get();
    list.push_back(std::move(entry));
    return true;
}

void releaseShared(SharedTarget*& slot) {
    SharedTarget* entry = slot;
    slot = nullptr;
    if (entry == nullptr || --entry->useCount > 0) return;

    SharedList& list = sharedList();
    const auto it =
        std::find_if(list.begin(), list.end(), [entry](const auto& e) { return e.get() == entry; });
    assert(it != list.end() && "slot held an entry that is not in the shared list");
    // Deleting names with another context current would hit that context's objects; the names
    // are dropped instead and go with their context.
    if (entry->context == platform::currentGlContext())
        entry->target.release();
    else
        entry->target.abandon();
    if (it != list.end()) list.erase(it);
}

std::size_t sharedTargetCount() { return sharedList().size(); }

} // namespace fx
