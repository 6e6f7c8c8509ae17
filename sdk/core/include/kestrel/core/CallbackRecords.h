// What the library's notifications carry back to the binding: the context of each
// registration points at one of these records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::core {

// A found notification needs its owner to turn the library's handle into the owner's one
// descriptor object per key.
template <class Owner, class Descriptor>
struct FoundCallbackRecord {
    std::weak_ptr<Owner> owner;
    std::function<void(const std::shared_ptr<Descriptor>&)> callback;
    // Told what went wrong when no descriptor could be made or the callback threw; may be
    // empty.
    std::function<void(const std::string&)> failure;
};

// Carries the lost module's ID.
struct LostCallbackRecord {
    std::function<void(const std::string&)> callback;
};

struct InformationChangedCallbackRecord {
    std::function<void(const std::vector<int32_t>&)> callback;
};

}  // namespace kestrel::core
