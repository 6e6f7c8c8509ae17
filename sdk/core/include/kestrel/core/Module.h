// The common bases of the library's modules (system, interface, device, remote device,
// data stream, buffer) and of their descriptors.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kestrel/core/InitOnce.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class EventController;
class NodeMap;
class Port;

class Module : public InitOnce {
public:
    ~Module() override;

    // Initialised first; copies, so that callers never hold references into the module.
    std::vector<std::shared_ptr<NodeMap>> NodeMaps();
    std::shared_ptr<kestrel::core::Port> Port();

    // Cast anew on every call.
    virtual KESTREL_MODULE ModuleHandle() = 0;

protected:
    Module();
    // Fetches the module's node maps (uninitialised) and its port.
    void Initialize() override;

private:
    std::vector<std::shared_ptr<NodeMap>> nodeMaps_;
    std::shared_ptr<kestrel::core::Port> port_;
};

class EventSupportingModule : public Module {
public:
    ~EventSupportingModule() override;

    virtual KESTREL_EVENT_SUPPORTING_MODULE EventSupportingModuleHandle() = 0;

    // Switches on events of one type; the controller does not keep the module alive.
    std::unique_ptr<EventController> EnableEvents(int32_t eventType);

protected:
    EventSupportingModule();
};

class ModuleDescriptor {
public:
    virtual ~ModuleDescriptor();
    ModuleDescriptor(const ModuleDescriptor&) = delete;
    ModuleDescriptor& operator=(const ModuleDescriptor&) = delete;

    // Cast anew on every call.
    virtual KESTREL_MODULE_DESCRIPTOR ModuleDescriptorHandle() = 0;

protected:
    ModuleDescriptor();
};

}  // namespace kestrel::core
