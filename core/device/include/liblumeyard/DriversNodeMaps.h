// The node maps of systems and interfaces, which several devices share: one wrapper per
// module key while any device still holds it.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace kestrel::core {
class Interface;
class System;
}  // namespace kestrel::core

namespace liblumeyard {

class NodeMap;
class NodeMapCreator;

// Used only while devices are opened, on one thread; it takes no lock.
class DriversNodeMaps {
public:
    // The live wrapper of that module, or a new one that polls every 200 ms.
    std::shared_ptr<NodeMap> systemNodeMap(const std::shared_ptr<kestrel::core::System>& system,
                                           const NodeMapCreator& creator);
    std::shared_ptr<NodeMap> interfaceNodeMap(const std::shared_ptr<kestrel::core::Interface>& interface,
                                              const NodeMapCreator& creator);

private:
    std::map<std::string, std::weak_ptr<NodeMap>> systems_;
    std::map<std::string, std::weak_ptr<NodeMap>> interfaces_;
};

}  // namespace liblumeyard
