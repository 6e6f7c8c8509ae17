// The SDK over the simulated producer only, with the producer's test control at hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "kestrel/core/System.h"
#include "kestrel/kestrel_testing.h"
#include "simulation/SimProducer.h"
#include "simulation/sim_control.h"

namespace kestrel_core_test {

// The test control with the steps these tests take, checked.
class SimulatedProducer {
public:
    static SimulatedProducer& Get()
    {
        static SimulatedProducer producer;
        return producer;
    }
    // F cannot be deduced from the argument, so each caller names the function's pointer type next
    // to its name, and the two have to agree.
    template <class F>
    F Function(const char* name)
    {
        return simulation::testing::SimProducer::Get().Function<F>(name);
    }
    void Reset() { ASSERT_EQ(Function<PSimCtl_Reset>("SimCtl_Reset")(), 0); }
    void RemoveInterface(const std::string& id)
    {
        ASSERT_EQ(Function<PSimCtl_RemoveInterface>("SimCtl_RemoveInterface")(id.c_str()), 0);
    }
    std::string AddDevice(const std::string& interfaceId, const char* serialNumber)
    {
        SimDeviceConfig config{};
        config.serialNumber = serialNumber;
        config.vendorName = "Quovera";
        char id[256] = {};
        // EXPECT, not ASSERT: gtest's fatal assertions return without a value and so do not
        // compile in a function that returns a string.
        EXPECT_EQ(Function<PSimCtl_AddDevice>("SimCtl_AddDevice")(interfaceId.c_str(), &config, id, sizeof id), 0);
        return id;
    }
    void RemoveDevice(const std::string& id)
    {
        ASSERT_EQ(Function<PSimCtl_RemoveDevice>("SimCtl_RemoveDevice")(id.c_str()), 0);
    }
    void SetDeviceVariants(const std::string& id, uint32_t variants)
    {
        ASSERT_EQ(Function<PSimCtl_SetDeviceVariants>("SimCtl_SetDeviceVariants")(id.c_str(), variants), 0);
    }
};

// Every notification of the device manager, as "<kind> <key>", in the order delivered.
class Notifications {
public:
    void Attach(kestrel::core::DeviceManager& manager)
    {
        manager_ = &manager;
        // A braced list is evaluated left to right, so the handles lie in the order registered
        // here. Detach relies on it: index 0 is system-found, 1 and 2 are interface found and
        // lost, 3 and 4 device found and lost. A new callback needs its place in both lists.
        handles_ = {
            manager.RegisterSystemFoundCallback([this](const auto& system) { Add("system-found", system->Key()); }),
            manager.RegisterInterfaceFoundCallback([this](const auto& iface) { Add("interface-found", iface->Key()); }),
            manager.RegisterInterfaceLostCallback([this](const std::string& key) { Add("interface-lost", key); }),
            manager.RegisterDeviceFoundCallback([this](const auto& device) { Add("device-found", device->Key()); }),
            manager.RegisterDeviceLostCallback([this](const std::string& key) { Add("device-lost", key); }),
        };
    }
    // The callbacks capture this object, so it has to be detached before it is destroyed. A null
    // manager_ means nothing is registered, which makes a second call, or one without Attach, do
    // nothing.
    void Detach()
    {
        if (manager_ == nullptr) {
            return;
        }
        manager_->UnregisterSystemFoundCallback(handles_[0]);
        manager_->UnregisterInterfaceFoundCallback(handles_[1]);
        manager_->UnregisterInterfaceLostCallback(handles_[2]);
        manager_->UnregisterDeviceFoundCallback(handles_[3]);
        manager_->UnregisterDeviceLostCallback(handles_[4]);
        manager_ = nullptr;
    }
    // Hands over what has been collected and leaves the list empty, so the next call returns just
    // the events delivered since.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(events_);
    }

private:
    void Add(const char* kind, const std::string& key)
    {
        // The same mutex as in Take, so a callback may come on another thread while a test takes
        // the events.
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::string(kind) + " " + key);
    }
    kestrel::core::DeviceManager* manager_ = nullptr;
    std::vector<kestrel::core::CallbackHandle> handles_;
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// A fresh world for each test: SetUp resets the library, the manager and the simulated producer,
// and TearDown closes the library again. Tests change the producer through SimulatedProducer, call
// Update and then look at the manager's lists, the notifications and the errors.
class SimulatedWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the simulated producer: no producer installed on the machine is searched.
        char pattern[] = "/tmp/kestrel-core-gentl-XXXXXX";
        // mkdtemp writes the name it made over the six X's, so the pattern is a writable array and
        // holds the real path afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gentlDir_ = pattern;
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        kestrel_testing_reset();
        kestrel::Library::Initialize();
        manager().Reset(true);
        SimulatedProducer::Get().Reset();
        manager().SetSystemUpdateTimeout(100);
        manager().SetInterfaceUpdateTimeout(300);
        manager().SetProducerLoadTimeout(kestrel::core::DeviceManager::kProducerLoadTimeout);
        // Attached after the resets, so that a test's list of events starts behind them.
        notifications.Attach(manager());
    }
    void TearDown() override
    {
        notifications.Detach();
        kestrel::Library::Close();
        kestrel_testing_reset();
        rmdir(gentlDir_.c_str());
    }

    static kestrel::core::DeviceManager& manager() { return kestrel::core::DeviceManager::Instance(); }

    // An update whose error reports are collected.
    void Update(bool skipSearch = false)
    {
        // The errors of several updates in one test add up, since nothing is cleared here. The
        // lock allows reports from more than one thread.
        manager().Update(skipSearch, [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(errorsMutex_);
            errors.push_back(text);
        });
    }

    // The first match counts. A missing type fails the test here, yet the caller still gets null
    // and goes on.
    std::shared_ptr<kestrel::core::Interface> InterfaceOfType(const std::string& tlType)
    {
        for (const auto& iface : manager().Interfaces()) {
            if (iface->TLType() == tlType) {
                return iface;
            }
        }
        ADD_FAILURE() << "no interface of type " << tlType;
        return nullptr;
    }

    // Null without a test failure when no device matches, so a test can also check that a camera
    // is gone.
    std::shared_ptr<kestrel::core::DeviceDescriptor> DeviceWithSerial(const std::string& serial)
    {
        for (const auto& device : manager().Devices()) {
            try {
                if (device->SerialNumber() == serial) {
                    return device;
                }
            } catch (const kestrel::core::Exception&) {
                // A device the library let go as its producer reported it lost, which the
                // manager's list drops at its next update.
            }
        }
        return nullptr;
    }

    Notifications notifications;
    std::vector<std::string> errors;

private:
    std::string gentlDir_;
    std::mutex errorsMutex_;
};

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace kestrel_core_test
