// A simulated camera opened through the SDK for the pipeline's tests, with the producer's
// test control and the few feature reads and writes the tests share.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "crumbix/log/Journal.h"
#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "kestrel/core/NodeMap.h"
#include "kestrel/core/System.h"
#include "simulation/SimProducer.h"

namespace acquisition_test {

constexpr const char* kColourCamera = "QVR24050001";  // GigE Vision, BayerRG
constexpr const char* kMonoCamera = "QVR24050002";    // USB3 Vision

// One producer control is shared by all tests of the program, so its state outlives a test and
// SetUp has to reset it.
inline simulation::testing::SimProducer& Sim()
{
    return simulation::testing::SimProducer::Get();
}

// Polls `done` until it holds or `limit` has passed; true when it holds.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            // Asks once more at the deadline, so a condition that came true between the last check
            // and the time check still counts.
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The SDK over the simulated producer alone, with the journal emptied.
class SimWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/lumeyard-acquisition-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gentlDir_ = pattern;
        // GenTL producers are searched for in this path. Pointing it at a new, empty directory
        // keeps producers installed on the machine out of the tests, and it has to be set before
        // the library starts.
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        kestrel::Library::Initialize();
        manager().Reset(true);
        // Clears what an earlier test left in the simulation, such as transfer statuses or command
        // delays.
        ASSERT_EQ(Sim().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
        manager().SetSystemUpdateTimeout(100);
        manager().SetInterfaceUpdateTimeout(300);
        // Last step of the setup, so lines written while starting up do not count against the
        // test.
        crumbix::log::Journal::Instance().TakeAll();
    }
    void TearDown() override
    {
        // Devices and systems held by the manager are let go before the library closes.
        manager().Reset(true);
        kestrel::Library::Close();
        rmdir(gentlDir_.c_str());
    }

    static kestrel::core::DeviceManager& manager() { return kestrel::core::DeviceManager::Instance(); }

    // Refreshes the device list and opens the camera with this serial number for control. If there
    // is none, it records a test failure and returns null, which Open checks before going on.
    std::shared_ptr<kestrel::core::Device> OpenDevice(const std::string& serial)
    {
        manager().Update(false, [](const std::string&) {});
        for (const auto& descriptor : manager().Devices()) {
            if (descriptor->SerialNumber() == serial) {
                return descriptor->OpenDevice(kestrel::core::DeviceAccessType::Control);
            }
        }
        ADD_FAILURE() << "no camera " << serial;
        return nullptr;
    }

private:
    std::string gentlDir_;
};

// One opened camera with its first data stream and its remote node map.
class SimCameraTest : public SimWorld {
protected:
    void TearDown() override
    {
        // The stream and the node map belong to the device, so they are released before it, and
        // all three before the base class closes the library.
        stream.reset();
        nodeMap.reset();
        device.reset();
        SimWorld::TearDown();
    }

    // Every test calls this first; the members below are null until then. The size is written on
    // each call, so a test starts from known dimensions whatever the camera held.
    void Open(const std::string& serial, int64_t width = 64, int64_t height = 64)
    {
        serial_ = serial;
        device = OpenDevice(serial);
        ASSERT_NE(device, nullptr);
        nodeMap = device->RemoteDevice()->NodeMaps().at(0);
        stream = device->DataStreams().at(0)->OpenDataStream();
        SetInteger("Width", width);
        SetInteger("Height", height);
    }

    // Node is the expected node type, such as IntegerNode. The short accessors below build on this
    // lookup, which runs anew on each call.
    template <class Node>
    std::shared_ptr<Node> NodeOf(const std::string& name)
    {
        return nodeMap->LookupNode<Node>(name);
    }
    void SetInteger(const std::string& name, int64_t value)
    {
        NodeOf<kestrel::core::nodes::IntegerNode>(name)->SetValue(value);
    }
    int64_t Integer(const std::string& name) { return NodeOf<kestrel::core::nodes::IntegerNode>(name)->Value(); }
    void SetFloat(const std::string& name, double value)
    {
        NodeOf<kestrel::core::nodes::FloatNode>(name)->SetValue(value);
    }
    double Float(const std::string& name) { return NodeOf<kestrel::core::nodes::FloatNode>(name)->Value(); }
    // Entries are given by their symbolic name, the same form in which Enumeration returns them.
    void SetEnumeration(const std::string& name, const std::string& entry)
    {
        NodeOf<kestrel::core::nodes::EnumerationNode>(name)->SetCurrentEntry(entry);
    }
    std::string Enumeration(const std::string& name)
    {
        return NodeOf<kestrel::core::nodes::EnumerationNode>(name)->CurrentEntry()->SymbolicValue();
    }
    // Frames one after the other, as fast as the producer writes them.
    void Unthrottle() { ASSERT_EQ(Sim().Call<PSimCtl_SetUnthrottled>("SimCtl_SetUnthrottled", serial_.c_str(), 1), 0); }
    // One frame every `periodUs` microseconds.
    void SetFramePeriod(double periodUs)
    {
        // With the frame rate control off, the exposure time alone sets the pace: 20000
        // microseconds give 50 frames a second. Left on, the control could hold the rate below
        // that.
        NodeOf<kestrel::core::nodes::BooleanNode>("AcquisitionFrameRateEnable")->SetValue(false);
        SetFloat("ExposureTime", periodUs);
    }

    // The system's "customReconnectEnable".
    std::shared_ptr<kestrel::core::nodes::BooleanNode> ReconnectEnable()
    {
        return device->ParentInterface()
            ->ParentSystem()
            ->NodeMaps()
            .at(0)
            ->LookupNode<kestrel::core::nodes::BooleanNode>("customReconnectEnable");
    }

    // The serial number is also the key by which the SimCtl calls pick the camera they act on.
    const std::string& Serial() const { return serial_; }

    std::shared_ptr<kestrel::core::Device> device;
    std::shared_ptr<kestrel::core::NodeMap> nodeMap;
    std::shared_ptr<kestrel::core::DataStream> stream;

private:
    std::string serial_;
};

}  // namespace acquisition_test
