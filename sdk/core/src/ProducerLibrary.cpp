/*
 * Owns the handle of a loaded producer and leads from it to an opened System. SystemDescriptor()
 * has Initialize build the descriptor on first request, and the descriptor's OpenSystem creates
 * the System. Both are given a weak link to the ProducerLibrary, whose destructor unloads the
 * producer.
 */
#include "kestrel/core/ProducerLibrary.h"

#include "ClassCreator.h"
#include "Text.h"
#include "kestrel/core/System.h"

namespace kestrel::core {

ProducerLibrary::ProducerLibrary(KESTREL_PRODUCER_LIBRARY handle) : handle_(handle)
{
    try {
        key_ = detail::ReadText(&KESTREL_ProducerLibrary_GetKey, handle_);
    } catch (...) {
        // No object will own the loaded producer: unload it again.
        KESTREL_ProducerLibrary_Destruct(handle_);
        throw;
    }
}

ProducerLibrary::~ProducerLibrary()
{
    KESTREL_ProducerLibrary_Destruct(handle_);
}

std::string ProducerLibrary::Key() const
{
    return key_;
}

std::shared_ptr<kestrel::core::SystemDescriptor> ProducerLibrary::SystemDescriptor()
{
    EnsureInitialized();
    return systemDescriptor_;
}

void ProducerLibrary::Initialize()
{
    const auto system = detail::ReadValue(&KESTREL_ProducerLibrary_GetSystem, handle_);
    // The library object holds the descriptor through systemDescriptor_, so a strong link back
    // would form a cycle and neither would be freed.
    const std::weak_ptr<ProducerLibrary> self = shared_from_this();
    systemDescriptor_ = Create<kestrel::core::SystemDescriptor>(system, self);
}

SystemDescriptor::SystemDescriptor(KESTREL_SYSTEM_DESCRIPTOR handle, std::weak_ptr<ProducerLibrary> parent)
    : handle_(handle), parent_(std::move(parent)), key_(detail::ReadText(&KESTREL_SystemDescriptor_GetKey, handle_))
{
}

SystemDescriptor::~SystemDescriptor() = default;

std::string SystemDescriptor::Key() const
{
    return key_;
}

std::shared_ptr<System> SystemDescriptor::OpenSystem()
{
    const auto handle = detail::ReadValue(&KESTREL_SystemDescriptor_OpenSystem, handle_);
    // The system is given the producer library as its parent, not this descriptor. If opening
    // fails, the exception leaves openedSystem_ unchanged.
    auto system = Create<System>(handle, parent_);
    openedSystem_ = system;
    return system;
}

KESTREL_MODULE_DESCRIPTOR SystemDescriptor::ModuleDescriptorHandle()
{
    return detail::ReadValue(&KESTREL_SystemDescriptor_ToModuleDescriptor, handle_);
}

}  // namespace kestrel::core
