/*
 * Hands out one polled node map per system key and per interface key, so that devices behind the
 * same driver share it. The tables hold weak pointers: the callers own the node map, and it goes
 * with its last holder.
 */
#include "liblumeyard/DriversNodeMaps.h"

#include "kestrel/core/Interface.h"
#include "kestrel/core/System.h"
#include "liblumeyard/NodeMap.h"
#include "liblumeyard/NodeMapCreator.h"

namespace liblumeyard {

namespace {

constexpr uint32_t kDriverPollingIntervalMs = 200;

template <class Create>
std::shared_ptr<NodeMap> shared(std::map<std::string, std::weak_ptr<NodeMap>>& maps, const std::string& key,
                                Create&& create)
{
    auto& entry = maps[key];
    // An expired entry is treated like a new one. If create() throws, the entry stays empty and
    // the next call tries again.
    if (auto alive = entry.lock()) {
        return alive;
    }
    auto nodeMap = create();
    nodeMap->startPolling(kDriverPollingIntervalMs);
    entry = nodeMap;
    return nodeMap;
}

}  // namespace

std::shared_ptr<NodeMap> DriversNodeMaps::systemNodeMap(const std::shared_ptr<kestrel::core::System>& system,
                                                        const NodeMapCreator& creator)
{
    return shared(systems_, system->Key(), [&] { return creator.createSystemNodeMap(system, {}); });
}

std::shared_ptr<NodeMap> DriversNodeMaps::interfaceNodeMap(const std::shared_ptr<kestrel::core::Interface>& interface,
                                                           const NodeMapCreator& creator)
{
    return shared(interfaces_, interface->Key(), [&] { return creator.createInterfaceNodeMap(interface, {}); });
}

}  // namespace liblumeyard
