#include "kestrel/core/System.h"

#include "ClassCreator.h"
#include "ParentLink.h"
#include "Text.h"
#include "Trampolines.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Interface.h"

namespace kestrel::core {

System::System(KESTREL_SYSTEM handle, std::weak_ptr<ProducerLibrary> parent)
    : handle_(handle), parent_(std::move(parent))
{
    try {
        key_ = detail::ReadText(&KESTREL_System_GetKey, handle_);
    } catch (...) {
        // No object will own the opened system: close it again.
        KESTREL_System_Destruct(handle_);
        throw;
    }
    interfaceFoundManager_ = std::make_unique<CCallbackManager<FoundRecord>>(
        [this](void* context) {
            KESTREL_CALLBACK_HANDLE handle = KESTREL_CALLBACK_HANDLE_NONE;
            CallAndCheckReturnCode([&] {
                return KESTREL_System_RegisterInterfaceFoundCallback(
                    handle_,
                    &detail::FoundTrampoline<System, InterfaceDescriptor, KESTREL_INTERFACE_DESCRIPTOR,
                                             &System::MakeInterfaceDescriptor>,
                    context, &handle);
            });
            return handle;
        },
        [this](KESTREL_CALLBACK_HANDLE handle) {
            CallAndCheckReturnCode([&] { return KESTREL_System_UnregisterInterfaceFoundCallback(handle_, handle); });
        });
    interfaceLostManager_ = std::make_unique<CCallbackManager<LostCallbackRecord>>(
        [this](void* context) {
            KESTREL_CALLBACK_HANDLE handle = KESTREL_CALLBACK_HANDLE_NONE;
            CallAndCheckReturnCode([&] {
                return KESTREL_System_RegisterInterfaceLostCallback(handle_, &detail::LostTrampoline, context, &handle);
            });
            return handle;
        },
        [this](KESTREL_CALLBACK_HANDLE handle) {
            CallAndCheckReturnCode([&] { return KESTREL_System_UnregisterInterfaceLostCallback(handle_, handle); });
        });
}

System::~System()
{
    // Each manager on its own: a failure in one must not leave the other's registrations
    // behind.
    try {
        interfaceFoundManager_->UnregisterAll();
    } catch (...) {
    }
    try {
        interfaceLostManager_->UnregisterAll();
    } catch (...) {
    }
    KESTREL_System_Destruct(handle_);
}

std::string System::Key() const
{
    return key_;
}
std::string System::DisplayName()
{
    return detail::ReadText(&KESTREL_System_GetDisplayName, handle_);
}
std::string System::ID()
{
    return detail::ReadText(&KESTREL_System_GetID, handle_);
}
std::string System::TLType()
{
    return detail::ReadText(&KESTREL_System_GetTLType, handle_);
}
std::string System::VendorName()
{
    return detail::ReadText(&KESTREL_System_GetVendorName, handle_);
}
std::string System::Version()
{
    return detail::ReadText(&KESTREL_System_GetVersion, handle_);
}
std::string System::CTIFullPath()
{
    return detail::ReadText(&KESTREL_System_GetCTIFullPath, handle_);
}
std::string System::Label()
{
    return detail::ReadText(&KESTREL_System_GetLabel, handle_);
}
uint32_t System::GenTLVersionMajor()
{
    return detail::ReadValue(&KESTREL_System_GetGenTLVersionMajor, handle_);
}
uint32_t System::GenTLVersionMinor()
{
    return detail::ReadValue(&KESTREL_System_GetGenTLVersionMinor, handle_);
}

void System::UpdateInterfaces(uint64_t timeoutMs)
{
    CallAndCheckReturnCode([&] { return KESTREL_System_UpdateInterfaces(handle_, timeoutMs); });
}

KESTREL_CALLBACK_HANDLE System::RegisterInterfaceFoundCallback(InterfaceFoundCallback callback, FailureCallback failure)
{
    if (!callback) {
        throw InvalidArgumentException("The given callback is empty!");
    }
    auto record = std::make_unique<FoundRecord>();
    record->owner = shared_from_this();
    record->callback = std::move(callback);
    record->failure = std::move(failure);
    return interfaceFoundManager_->Register(std::move(record));
}

void System::UnregisterInterfaceFoundCallback(KESTREL_CALLBACK_HANDLE handle)
{
    interfaceFoundManager_->Unregister(handle);
}

KESTREL_CALLBACK_HANDLE System::RegisterInterfaceLostCallback(InterfaceLostCallback callback)
{
    if (!callback) {
        throw InvalidArgumentException("The given callback is empty!");
    }
    auto record = std::make_unique<LostCallbackRecord>();
    record->callback = std::move(callback);
    return interfaceLostManager_->Register(std::move(record));
}

void System::UnregisterInterfaceLostCallback(KESTREL_CALLBACK_HANDLE handle)
{
    interfaceLostManager_->Unregister(handle);
}

std::vector<std::shared_ptr<InterfaceDescriptor>> System::InterfaceDescriptors()
{
    return descriptors_.List();
}

void System::EnsureListCallbacks()
{
    listCallbacksOnce_.Run([this] {
        // The found step itself records the descriptor.
        const auto found = RegisterInterfaceFoundCallback([](const std::shared_ptr<InterfaceDescriptor>&) {});
        try {
            RegisterInterfaceLostCallback([this](const std::string& id) { OnInterfaceLost(id); });
        } catch (...) {
            // The retry registers both again.
            try {
                UnregisterInterfaceFoundCallback(found);
            } catch (...) {
            }
            throw;
        }
    });
}

std::shared_ptr<InterfaceDescriptor> System::MakeInterfaceDescriptor(KESTREL_INTERFACE_DESCRIPTOR found)
{
    return descriptors_.Find([found] { return detail::ReadText(&KESTREL_InterfaceDescriptor_GetKey, found); },
                             [&] {
                                 const std::weak_ptr<System> self = shared_from_this();
                                 return Create<InterfaceDescriptor>(found, self);
                             },
                             [](InterfaceDescriptor& descriptor) { return detail::DescriptorID(descriptor); });
}

void System::OnInterfaceLost(const std::string& id)
{
    descriptors_.Forget(id);
}

KESTREL_MODULE System::ModuleHandle()
{
    return detail::ReadValue(&KESTREL_System_ToModule, handle_);
}

KESTREL_EVENT_SUPPORTING_MODULE System::EventSupportingModuleHandle()
{
    return detail::ReadValue(&KESTREL_System_ToEventSupportingModule, handle_);
}

InterfaceDescriptor::InterfaceDescriptor(KESTREL_INTERFACE_DESCRIPTOR handle, std::weak_ptr<System> parent)
    : handle_(handle), parent_(std::move(parent)), key_(detail::ReadText(&KESTREL_InterfaceDescriptor_GetKey, handle_))
{
}

InterfaceDescriptor::~InterfaceDescriptor() = default;

std::string InterfaceDescriptor::Key() const
{
    return key_;
}

std::shared_ptr<System> InterfaceDescriptor::ParentSystem() const
{
    return detail::LockParent(parent_);
}

std::shared_ptr<Interface> InterfaceDescriptor::OpenInterface()
{
    const auto handle = detail::ReadValue(&KESTREL_InterfaceDescriptor_OpenInterface, handle_);
    auto opened = Create<Interface>(handle, parent_);
    openedInterface_ = opened;
    return opened;
}

KESTREL_MODULE_DESCRIPTOR InterfaceDescriptor::ModuleDescriptorHandle()
{
    return detail::ReadValue(&KESTREL_InterfaceDescriptor_ToModuleDescriptor, handle_);
}

}  // namespace kestrel::core
