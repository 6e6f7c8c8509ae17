/*
 * Gives a module its node maps and its port, both fetched from the library on first request.
 * NodeMaps and Port call EnsureInitialized, which leads to Initialize, and that asks the concrete
 * class, such as Interface or System, for its ModuleHandle.
 */
#include "kestrel/core/Module.h"

#include "ClassCreator.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/Port.h"

namespace kestrel::core {

Module::Module() = default;

Module::~Module() = default;

std::vector<std::shared_ptr<NodeMap>> Module::NodeMaps()
{
    EnsureInitialized();
    return nodeMaps_;
}

std::shared_ptr<kestrel::core::Port> Module::Port()
{
    EnsureInitialized();
    return port_;
}

void Module::Initialize()
{
    const KESTREL_MODULE module = ModuleHandle();

    uint64_t count = 0;
    CallAndCheckReturnCode([&] { return KESTREL_Module_GetNumNodeMaps(module, &count); });
    std::vector<std::shared_ptr<NodeMap>> nodeMaps;
    nodeMaps.reserve(count);
    for (uint64_t index = 0; index < count; ++index) {
        KESTREL_NODE_MAP handle = nullptr;
        CallAndCheckReturnCode([&] { return KESTREL_Module_GetNodeMap(module, index, &handle); });
        nodeMaps.push_back(Create<NodeMap>(handle));
    }
    // Assigned only after the whole loop succeeded, so a failure at one index leaves no partial
    // list behind. The port is fetched afterwards and can still fail on its own.
    nodeMaps_ = std::move(nodeMaps);

    KESTREL_PORT port = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_Module_GetPort(module, &port); });
    port_ = Create<kestrel::core::Port>(port);
}

EventSupportingModule::EventSupportingModule() = default;

EventSupportingModule::~EventSupportingModule() = default;

ModuleDescriptor::ModuleDescriptor() = default;

ModuleDescriptor::~ModuleDescriptor() = default;

}  // namespace kestrel::core
