/*
 * Gives each test a new node map over memory preset with plausible register values, and records
 * the changes the map reports. The memory is filled before the map is created, and the listener is
 * installed last. The listener collects node names under the mutex, and TakeReported drains them
 * under the same lock.
 */
#pragma once

#include "MemoryPort.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>

namespace kestrel_genapi::test {

// The fixture description over memory holding a plausible camera state.
class FixtureCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = std::make_shared<MemoryPort>();
        port->Put<uint32_t>(0x000, 2048);      // sensor width
        port->Put<uint32_t>(0x004, 1024);      // width
        port->Put<uint32_t>(0x00C, 1536);      // sensor height
        port->Put<uint32_t>(0x010, 768);       // height
        port->Put<uint32_t>(0x020, 17301505);  // Mono8
        port->Put<double>(0x200, 5000.0);
        port->Put<double>(0x600, 35.5);
        map = NodeMap::Create(port, ReadFile(GENAPI_FIXTURE));
        map->SetChangeListener([this](const std::vector<NodeMap::Change>& changed) {
            std::lock_guard<std::mutex> lock(mutex);
            for (const auto& change : changed)
                reported.insert(map->Name(change.node));
            ++deliveries;
        });
    }

    // An unknown name throws with the name in the text, so a typing error in a test does not end
    // in reading an empty optional.
    NodeIndex N(const std::string& name)
    {
        const auto node = map->Find(name);
        if (!node)
            throw std::runtime_error("fixture has no node " + name);
        return *node;
    }

    // The swap empties the set, so the next call returns only names reported since; deliveries is
    // left as it is.
    std::set<std::string> TakeReported()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::set<std::string> out;
        out.swap(reported);
        return out;
    }

    std::shared_ptr<MemoryPort> port;
    std::unique_ptr<NodeMap> map;
    std::mutex mutex;
    std::set<std::string> reported;
    // Counts calls of the listener, not changed nodes; it is written under the mutex.
    int deliveries = 0;
};

}  // namespace kestrel_genapi::test
