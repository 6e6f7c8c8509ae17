/*
 * Wraps an opened system and the descriptors of the interfaces found on it. UpdateInterfaces asks
 * the library to search; found interfaces pass through MakeInterfaceDescriptor before the
 * registered callback sees them, and lost ones are reported by ID.
 * InterfaceDescriptor::OpenInterface creates the Interface, with this system as its parent. The
 * destructor withdraws both kinds of registration and then closes the handle.
 */
#include "kestrel/core/System.h"

#include "ClassCreator.h"
#include "DiscoveryCallbacks.h"
#include "ParentLink.h"
#include "Text.h"
#include "Trampolines.h"
#include "kestrel/core/Interface.h"

namespace kestrel::core {

System::System(KESTREL_SYSTEM handle, std::weak_ptr<ProducerLibrary> parent)
    : handle_(handle), parent_(std::move(parent))
{
    try {
        // Read inside the try because a constructor that throws never runs its own destructor,
        // which would otherwise close the handle.
        key_ = detail::ReadText(&KESTREL_System_GetKey, handle_);
    } catch (...) {
        // No object will own the opened system: close it again.
        KESTREL_System_Destruct(handle_);
        throw;
    }
    // The member function is a template argument because a C callback has no room for it: the
    // library passes back only the found handle and a context pointer, and the context names the
    // record.
    interfaceFoundManager_ = detail::MakeCallbackManager<FoundRecord>(
        handle_, &KESTREL_System_RegisterInterfaceFoundCallback,
        &detail::FoundTrampoline<System, InterfaceDescriptor, KESTREL_INTERFACE_DESCRIPTOR,
                                 &System::MakeInterfaceDescriptor>,
        &KESTREL_System_UnregisterInterfaceFoundCallback);
    interfaceLostManager_ = detail::MakeCallbackManager<LostCallbackRecord>(
        handle_, &KESTREL_System_RegisterInterfaceLostCallback, &detail::LostTrampoline,
        &KESTREL_System_UnregisterInterfaceLostCallback);
}

// The handle has to be closed last, since the unregister lambdas still pass it to the library.
System::~System()
{
    detail::UnregisterAllQuietly(*interfaceFoundManager_);
    detail::UnregisterAllQuietly(*interfaceLostManager_);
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
// The number is returned only when the call succeeded. A failure throws, so it cannot be mistaken
// for version 0.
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

// The record refers to this system weakly. A notification that arrives once the system can no
// longer be locked is dropped without calling either function.
KESTREL_CALLBACK_HANDLE System::RegisterInterfaceFoundCallback(InterfaceFoundCallback callback, FailureCallback failure)
{
    return detail::RegisterFoundCallback(*interfaceFoundManager_, *this, std::move(callback), std::move(failure));
}

void System::UnregisterInterfaceFoundCallback(KESTREL_CALLBACK_HANDLE handle)
{
    interfaceFoundManager_->Unregister(handle);
}

// Throws InvalidArgumentException for an empty callback. Exceptions from the callback itself are
// swallowed in LostTrampoline, as this kind has no failure function.
KESTREL_CALLBACK_HANDLE System::RegisterInterfaceLostCallback(InterfaceLostCallback callback)
{
    return detail::RegisterCallback(*interfaceLostManager_, std::move(callback));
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
    detail::EnsureListCallbacks(listCallbacksOnce_, *this, *interfaceFoundManager_, *interfaceLostManager_,
                                &System::OnInterfaceLost);
}

// The key getter is passed along so that the lookup can go by the interface's key, and an
// exception from it ends in the failure function of the registration.
std::shared_ptr<InterfaceDescriptor> System::MakeInterfaceDescriptor(KESTREL_INTERFACE_DESCRIPTOR found)
{
    return detail::FindDescriptor(descriptors_, *this, found, &KESTREL_InterfaceDescriptor_GetKey);
}

// Expects an ID as the lost notification reports it; the result of InterfaceDescriptor::Key() is a
// different text.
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

// The key is read through handle_, so the class has to declare handle_ before key_. A failed read
// throws and no descriptor comes into being.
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
    // parent_ is the system, so the new Interface reports it from ParentSystem() for as long as
    // the system object lives.
    auto opened = Create<Interface>(handle, parent_);
    openedInterface_ = opened;
    return opened;
}

KESTREL_MODULE_DESCRIPTOR InterfaceDescriptor::ModuleDescriptorHandle()
{
    return detail::ReadValue(&KESTREL_InterfaceDescriptor_ToModuleDescriptor, handle_);
}

}  // namespace kestrel::core
