// Features of the simulated camera's remote device, hung below one root as a tree does.
#pragma once

#include <QSignalSpy>
#include <memory>
#include <vector>

#include "SimWorld.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/PropertiesCache.h"

namespace liblumeyard::test {

// Needs the simulated device for its whole life: the base class is set up before the root is made
// and torn down after it is gone.
class FeatureTest : public SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        // The root is given no node, only a name.
        root = std::make_unique<Feature>("[" + std::string(serial()) + "]", QStringLiteral("Root"), nullptr);
    }
    void TearDown() override
    {
        // Goes first, while the device behind the features still exists.
        root.reset();
        SimDevice::TearDown();
    }

    // Tests never delete the result; it hangs below the given parent or, without one, below root.
    Feature* make(const std::string& name, Feature* parent = nullptr)
    {
        return new Feature(prefix(), remote->nodeMap(), remote->findNode(name), nullptr,
                           parent != nullptr ? parent : root.get());
    }
    std::string prefix() const { return "[" + std::string(serial()) + "]"; }

    std::unique_ptr<Feature> root;
};

}  // namespace liblumeyard::test
