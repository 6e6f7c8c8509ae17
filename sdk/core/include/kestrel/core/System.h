// The opened system of one producer library, and the descriptors of the interfaces it
// has found.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/CCallbackManager.h"
#include "kestrel/core/CallbackRecords.h"
#include "kestrel/core/DescriptorSet.h"
#include "kestrel/core/Module.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class Interface;
class InterfaceDescriptor;
class ProducerLibrary;

class System : public EventSupportingModule, public std::enable_shared_from_this<System> {
public:
    using FailureCallback = std::function<void(const std::string&)>;
    using InterfaceFoundCallback = std::function<void(const std::shared_ptr<InterfaceDescriptor>&)>;
    // Receives the lost interface's ID.
    using InterfaceLostCallback = std::function<void(const std::string&)>;

    // Unregisters every notification, then closes the system in the library.
    ~System() override;

    std::string Key() const;
    std::string DisplayName();
    std::string ID();
    std::string TLType();
    std::string VendorName();
    std::string Version();
    std::string CTIFullPath();
    std::string Label();
    uint32_t GenTLVersionMajor();
    uint32_t GenTLVersionMinor();

    // Found and lost notifications arrive during this call.
    void UpdateInterfaces(uint64_t timeoutMs);

    // `failure` (may be empty) receives the text of what kept a found notification from
    // reaching `callback`.
    KESTREL_CALLBACK_HANDLE RegisterInterfaceFoundCallback(InterfaceFoundCallback callback,
                                                           FailureCallback failure = {});
    void UnregisterInterfaceFoundCallback(KESTREL_CALLBACK_HANDLE handle);
    KESTREL_CALLBACK_HANDLE RegisterInterfaceLostCallback(InterfaceLostCallback callback);
    void UnregisterInterfaceLostCallback(KESTREL_CALLBACK_HANDLE handle);

    // In the order found.
    std::vector<std::shared_ptr<InterfaceDescriptor>> InterfaceDescriptors();

    // Once per system: keeps the descriptor list current from the first rescan on.
    void EnsureListCallbacks();

    // The one descriptor object of the found handle's key (used by the found notification).
    std::shared_ptr<InterfaceDescriptor> MakeInterfaceDescriptor(KESTREL_INTERFACE_DESCRIPTOR found);
    // Forgets the descriptor of a lost ID; an unknown ID changes nothing.
    void OnInterfaceLost(const std::string& id);

    KESTREL_MODULE ModuleHandle() override;
    KESTREL_EVENT_SUPPORTING_MODULE EventSupportingModuleHandle() override;

protected:
    System(KESTREL_SYSTEM handle, std::weak_ptr<ProducerLibrary> parent);

private:
    using FoundRecord = FoundCallbackRecord<System, InterfaceDescriptor>;

    KESTREL_SYSTEM handle_;
    std::weak_ptr<ProducerLibrary> parent_;
    std::unique_ptr<CCallbackManager<FoundRecord>> interfaceFoundManager_;
    std::unique_ptr<CCallbackManager<LostCallbackRecord>> interfaceLostManager_;
    DescriptorSet<InterfaceDescriptor> descriptors_;
    OnceFlag listCallbacksOnce_;
    std::string key_;
};

class InterfaceDescriptor : public ModuleDescriptor {
public:
    ~InterfaceDescriptor() override;

    std::string Key() const;
    std::shared_ptr<System> ParentSystem() const;
    // The interface's parent is the system, as the descriptor's.
    std::shared_ptr<Interface> OpenInterface();

    KESTREL_MODULE_DESCRIPTOR ModuleDescriptorHandle() override;

protected:
    InterfaceDescriptor(KESTREL_INTERFACE_DESCRIPTOR handle, std::weak_ptr<System> parent);

private:
    KESTREL_INTERFACE_DESCRIPTOR handle_;
    std::weak_ptr<System> parent_;
    std::weak_ptr<Interface> openedInterface_;
    std::string key_;
};

}  // namespace kestrel::core
