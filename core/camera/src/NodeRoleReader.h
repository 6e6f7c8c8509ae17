// The full read of one node into its roles, as the properties cache stores them.
#pragma once

#include <QMap>

#include "liblumeyard/RoleMap.h"
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kestrel/core/NodeMap.h"
#include "liblumeyard/FeatureRole.h"

namespace liblumeyard {

// A selector a walk of the reader could not put back, as the link dropped: the entry owed to
// the camera, the one the walk last set and the one it was setting (the camera may have taken
// it). Used only under the node map's lock.
struct LeftSelector {
    int64_t owed = 0;
    std::string original;
    std::string left;
    std::string tried;
};

class LinkState;

struct NodeReadContext {
    std::string prefix;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap;
    std::shared_ptr<kestrel::core::nodes::Node> node;
    QStringList selectorNames;
    // Switches the cache's own node-changed callback off and on around a selector walk.
    std::function<void(bool)> setCallbackRegistered;
    // The cache's own: set by a walk that could not put the selector back, put back and
    // cleared by the next read.
    std::unique_ptr<LeftSelector>* left = nullptr;
    // The camera's link; null where it is not followed.
    std::shared_ptr<const LinkState> link;
    // On an interface's node map, the ID of the camera's own device: the rows its
    // "DeviceSelector" selects are read for that device, or unavailable while it is not listed.
    std::string pinnedDevice;
};

// Every role the node has now, once a selector a walk left is back. Holds the node map's lock
// for the whole read; a failure after the lock was taken ends the read with the roles read so
// far, and is logged unless the camera went, or handed back in `failure` when one is given.
RoleMap readNodeRoles(const NodeReadContext& context, std::optional<std::string>* failure = nullptr);

// A selector entry a walk the link cut left owed goes back to the camera now, under the node
// map's lock, so that a write of a feature it selects lands under the entry shown. One the
// camera does not take stays owed; the write after it fails for the same reason.
void putBackOwed(const NodeReadContext& context);

// The line of a read that failed, titled with the feature's name when it was read.
void logReadFailure(const std::string& prefix, const RoleMap& partial, const std::string& failure);

// A warning of a read, written unless the camera went: lost now or heard lost within a moment.
// `mayWait`: the calling thread, unless it is the GUI thread, may wait that moment; otherwise
// the line waits for it in the event loop.
void logUnlessCameraWent(const NodeReadContext& context, const std::string& message, const std::string& title,
                         bool mayWait);

// The increment as role 273 holds it; invalid for an unknown increment type.
QVariant integerIncrement(const kestrel::core::nodes::IntegerNode& node);
QVariant floatIncrement(const kestrel::core::nodes::FloatNode& node);

// Makes sure the shared feature types exist in the toolkit's type system.
void registerFeatureTypes();

}  // namespace liblumeyard
