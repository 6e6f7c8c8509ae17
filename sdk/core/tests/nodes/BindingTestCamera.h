// The binding's NodeMap over the test camera on memory.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../../src/ClassCreator.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/kestrel_testing.h"
#include "kestrel/kestrel_testing_nodes.h"

namespace kestrel::core::test {

// Each test starts with the camera description loaded and fixed values in its memory; owner is the
// library's module, and map the binding's wrapper over its node map.
class BindingTestCamera : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(KESTREL_InitializeLibrary(), KESTREL_RETURN_CODE_SUCCESS);
        kestrel_testing_reset();
        std::ifstream file(NODE_TEST_CAMERA, std::ios::binary);
        std::ostringstream xml;
        xml << file.rdbuf();
        const std::string description = xml.str();
        KESTREL_NODE_MAP handle = nullptr;
        ASSERT_EQ(kestrel_testing_create_node_map(description.data(), description.size(), &owner, &handle), 0);
        Put<uint32_t>(0x000, 2048);
        Put<uint32_t>(0x004, 1024);
        Put<uint32_t>(0x00C, 768);
        Put<uint32_t>(0x020, 17301505);
        Put<double>(0x200, 5000.0);
        // Made last, when the memory already holds its values.
        map = Create<NodeMap>(handle);
    }
    void TearDown() override
    {
        // The wrapper goes before the module whose node map it uses. The module is null if SetUp
        // stopped before creating it.
        map.reset();
        if (owner != nullptr) {
            kestrel_testing_release_module(owner);
        }
    }
    // T sets the width written, so callers name it: 2048 as uint32_t fills four bytes, in the
    // host's byte order.
    template <class T>
    void Put(uint64_t address, T value)
    {
        ASSERT_EQ(kestrel_testing_write_memory(owner, address, &value, sizeof(value)), 0);
    }

    KESTREL_MODULE owner = nullptr;
    std::shared_ptr<NodeMap> map;
};

}  // namespace kestrel::core::test
