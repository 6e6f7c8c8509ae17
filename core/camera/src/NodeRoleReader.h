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

struct NodeReadContext {
    std::string prefix;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap;
    std::shared_ptr<kestrel::core::nodes::Node> node;
    QStringList selectorNames;
    // Switches the cache's own node-changed callback off and on around a selector walk.
    std::function<void(bool)> setCallbackRegistered;
};

// Every role the node has now. Holds the node map's lock for the whole read; a failure
// after the lock was taken ends the read with the roles read so far, and is logged, or
// handed back in `failure` when one is given.
RoleMap readNodeRoles(const NodeReadContext& context, std::optional<std::string>* failure = nullptr);

// The line of a read that failed, titled with the feature's name when it was read.
void logReadFailure(const std::string& prefix, const RoleMap& partial, const std::string& failure);

// The increment as role 273 holds it; invalid for an unknown increment type.
QVariant integerIncrement(const kestrel::core::nodes::IntegerNode& node);
QVariant floatIncrement(const kestrel::core::nodes::FloatNode& node);

// Makes sure the shared feature types exist in the toolkit's type system.
void registerFeatureTypes();

}  // namespace liblumeyard
