// The mono camera opened on the simulated world, with its remote-device node map, and the
// whole-file transfers the device-file tests compare against.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "DeviceWorld.h"
#include "kestrel/core/NodeMap.h"
#include "liblumeyard/DeviceFile.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/NodeMap.h"

namespace lumeyard_device_test {

constexpr const char* kFile = "UserFile1";  // empty, 65536 bytes of room

// `count` letters from `first` on, round the alphabet.
inline std::string Bytes(size_t count, char first = 'a')
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
    }
    return text;
}

class DeviceFileFixture : public DeviceWorld {
protected:
    void SetUp() override
    {
        DeviceWorld::SetUp();
        device_ = Open(kMono);
        ASSERT_NE(device_, nullptr);
        nodeMap_ = device_->nodeMaps()->remoteDeviceNodeMap()->nodeMap();
    }
    void TearDown() override
    {
        nodeMap_.reset();
        device_.reset();
        DeviceWorld::TearDown();
    }

    void Put(const std::string& content, const char* file = kFile)
    {
        kestrel_common::DeviceFile deviceFile(nodeMap_, file);
        std::istringstream input(content);
        deviceFile.Write(input, {});
    }
    std::string Get(const char* file = kFile)
    {
        kestrel_common::DeviceFile deviceFile(nodeMap_, file);
        std::ostringstream output;
        deviceFile.Read(output, {});
        return output.str();
    }

    std::shared_ptr<liblumeyard::Device> device_;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap_;
};

}  // namespace lumeyard_device_test
