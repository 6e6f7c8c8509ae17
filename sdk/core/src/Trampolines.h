// C functions handed to the library for its notifications. Each carries the
// notification into the record its context names, and does nothing once that record was
// unregistered. No exception leaves them: it would unwind through the library's C frames.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/CCallbackManager.h"
#include "kestrel/core/CallbackRecords.h"

namespace kestrel::core::detail {

// Owner::Make gives the owner's one descriptor object for the found handle.
template <class Owner, class Descriptor, class Handle, std::shared_ptr<Descriptor> (Owner::*Make)(Handle)>
void FoundTrampoline(Handle found, void* context) noexcept
{
    try {
        const auto record = CCallbackManager<FoundCallbackRecord<Owner, Descriptor>>::Find(context);
        if (!record) {
            return;
        }
        // Gone only while the owner is being destroyed, which unregisters this record.
        const auto owner = record->owner.lock();
        if (!owner) {
            return;
        }
        try {
            const auto descriptor = ((*owner).*Make)(found);
            record->callback(descriptor);
        } catch (const std::exception& e) {
            if (record->failure) {
                record->failure(e.what());
            }
        }
    } catch (...) {
    }
}

inline void LostTrampoline(const char* id, size_t size, void* context) noexcept
{
    try {
        const auto record = CCallbackManager<LostCallbackRecord>::Find(context);
        if (!record) {
            return;
        }
        std::string text;
        if (id != nullptr && size > 0) {
            text.assign(id, std::find(id, id + (size - 1), '\0'));
        }
        record->callback(text);
    } catch (...) {
    }
}

inline void InformationChangedTrampoline(const int32_t* ids, size_t count, void* context) noexcept
{
    try {
        const auto record = CCallbackManager<InformationChangedCallbackRecord>::Find(context);
        if (!record) {
            return;
        }
        std::vector<int32_t> changed;
        if (ids != nullptr) {
            changed.assign(ids, ids + count);
        }
        record->callback(changed);
    } catch (...) {
    }
}

}  // namespace kestrel::core::detail
