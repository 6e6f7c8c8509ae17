// The found/lost pair through which a system keeps its interface descriptors and an
// interface its device descriptors.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ClassCreator.h"
#include "Notifications.h"
#include "Text.h"
#include "kestrel/core/CCallbackManager.h"
#include "kestrel/core/CallbackRecords.h"
#include "kestrel/core/DescriptorSet.h"
#include "kestrel/core/InitOnce.h"
#include "kestrel/kestrel.h"

namespace kestrel::core::detail {

template <class Owner, class Descriptor>
KESTREL_CALLBACK_HANDLE RegisterFoundCallback(
    CCallbackManager<FoundCallbackRecord<Owner, Descriptor>>& manager, Owner& owner,
    NonDeduced<std::function<void(const std::shared_ptr<Descriptor>&)>> callback,
    NonDeduced<std::function<void(const std::string&)>> failure)
{
    RequireCallback(callback);
    auto record = std::make_unique<FoundCallbackRecord<Owner, Descriptor>>();
    record->owner = owner.shared_from_this();
    record->callback = std::move(callback);
    record->failure = std::move(failure);
    return manager.Register(std::move(record));
}

// The found step itself records the descriptor; `onLost` forgets it. When the lost
// registration fails the found one is taken back, so that the retry registers both again.
template <class Owner, class Descriptor>
void EnsureListCallbacks(OnceFlag& once, Owner& owner,
                         CCallbackManager<FoundCallbackRecord<Owner, Descriptor>>& foundManager,
                         CCallbackManager<LostCallbackRecord>& lostManager, void (Owner::*onLost)(const std::string&))
{
    once.Run([&] {
        const auto found = RegisterFoundCallback(foundManager, owner, [](const std::shared_ptr<Descriptor>&) {}, {});
        try {
            RegisterCallback(lostManager, [&owner, onLost](const std::string& id) { (owner.*onLost)(id); });
        } catch (...) {
            try {
                foundManager.Unregister(found);
            } catch (...) {
            }
            throw;
        }
    });
}

// The owner's one descriptor object of the found handle's key.
template <class Descriptor, class Owner, class Handle>
std::shared_ptr<Descriptor> FindDescriptor(DescriptorSet<Descriptor>& descriptors, Owner& owner, Handle found,
                                           KESTREL_RETURN_CODE (*getKey)(Handle, char*, size_t*))
{
    return descriptors.Find([found, getKey] { return ReadText(getKey, found); },
                            [&] {
                                const std::weak_ptr<Owner> self = owner.shared_from_this();
                                return Create<Descriptor>(found, self);
                            },
                            [](Descriptor& descriptor) { return DescriptorID(descriptor); });
}

}  // namespace kestrel::core::detail
