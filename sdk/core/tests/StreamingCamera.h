// A simulated camera opened for streaming through the binding, with the few feature
// writes and frame waits the stream tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedWorld.h"
#include "kestrel/core/Buffer.h"
#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/NodeMap.h"

namespace kestrel_core_test {

// Long enough for a loaded machine, short enough that a lost frame fails the test.
constexpr uint64_t kFrameTimeoutMs = 5000;
// GenTL's buffer information of the time stamp in nanoseconds.
constexpr int32_t kBufferInfoTimestampNs = 28;

class StreamingCameraTest : public SimulatedWorldTest {
protected:
    void TearDown() override
    {
        stream.reset();
        nodeMap.reset();
        device.reset();
        SimulatedWorldTest::TearDown();
    }

    // Opens the camera with control access, and its first data stream.
    void Open(const std::string& serial)
    {
        serial_ = serial;
        Update();
        auto descriptor = DeviceWithSerial(serial);
        ASSERT_NE(descriptor, nullptr) << serial;
        device = descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
        nodeMap = device->RemoteDevice()->NodeMaps().at(0);
        ASSERT_FALSE(device->DataStreams().empty());
        stream = device->DataStreams().front()->OpenDataStream();
        SetInteger("Width", 64);
        SetInteger("Height", 64);
    }

    void SetInteger(const std::string& name, int64_t value)
    {
        nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>(name)->SetValue(value);
    }
    int64_t Integer(const std::string& name)
    {
        return nodeMap->LookupNode<kestrel::core::nodes::IntegerNode>(name)->Value();
    }
    void SetEnumeration(const std::string& name, const std::string& entry)
    {
        nodeMap->LookupNode<kestrel::core::nodes::EnumerationNode>(name)->SetCurrentEntry(entry);
    }
    void SetBoolean(const std::string& name, bool value)
    {
        nodeMap->LookupNode<kestrel::core::nodes::BooleanNode>(name)->SetValue(value);
    }
    void Execute(const std::string& name) { nodeMap->LookupNode<kestrel::core::nodes::CommandNode>(name)->Execute(); }

    // Buffers of "PayloadSize", each queued at once.
    std::vector<std::shared_ptr<kestrel::core::Buffer>> AnnounceAndQueue(size_t count)
    {
        const auto size = static_cast<uint64_t>(Integer("PayloadSize"));
        std::vector<std::shared_ptr<kestrel::core::Buffer>> buffers;
        for (size_t i = 0; i < count; ++i) {
            buffers.push_back(stream->AllocAndAnnounceBuffer(size, nullptr));
            stream->QueueBuffer(buffers.back());
        }
        return buffers;
    }

    // The stream first, then the camera, as the acquisition engine does.
    void Start()
    {
        stream->StartAcquisition(KESTREL_ACQUISITION_START_MODE_DEFAULT, KESTREL_INFINITE);
        Execute("AcquisitionStart");
    }
    void Stop()
    {
        Execute("AcquisitionStop");
        stream->StopAcquisition(KESTREL_ACQUISITION_STOP_MODE_DEFAULT);
    }

    std::shared_ptr<kestrel::core::Buffer> NextBuffer() { return stream->WaitForFinishedBuffer(kFrameTimeoutMs); }

    uint64_t Timestamp(kestrel::core::Buffer& buffer)
    {
        const auto info = buffer.Info(kBufferInfoTimestampNs);
        uint64_t value = 0;
        EXPECT_EQ(info.second.size(), sizeof value);
        std::memcpy(&value, info.second.data(), std::min(info.second.size(), sizeof value));
        return value;
    }

    // The simulated camera's device ID is its serial number.
    const std::string& DeviceId() const { return serial_; }

    std::shared_ptr<kestrel::core::Device> device;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap;
    std::shared_ptr<kestrel::core::DataStream> stream;

private:
    std::string serial_;
};

// The simulated camera's 8-bit test pattern at (x, y) of frame `frameId`, without
// offsets or mirroring.
inline uint8_t Pattern(uint64_t x, uint64_t y, uint64_t frameId)
{
    return static_cast<uint8_t>((x + y + frameId) & 0xFF);
}

}  // namespace kestrel_core_test
