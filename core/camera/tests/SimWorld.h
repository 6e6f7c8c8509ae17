// The camera model over the SDK and the simulated producer, with the journal at hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <iostream>
#include <list>
#include <memory>
#include <string>

#include "crumbix/log/Journal.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceManager.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/NodeMap.h"
#include "simulation/SimProducer.h"

namespace liblumeyard::test {

// Serial numbers by which keyOf finds the simulated cameras; SimDevice opens the colour one unless
// serial() is overridden.
inline const char* const kColourCamera = "QVR24050001";
inline const char* const kMonoCamera = "QVR24050002";

inline int role(FeatureRole r)
{
    return toInt(r);
}

// Gives each test a freshly initialised SDK, a reset simulator and an empty journal. Derived
// fixtures must release their SDK objects before calling this TearDown, which closes the library.
class SimWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QCoreApplication keeps references to argc and argv, so they are static and live as long
        // as it does.
        static int argc = 1;
        static char name[] = "lumeyard_camera_test";
        static char* argv[] = {name, nullptr};
        // Widget tests bring their own application object.
        static QCoreApplication* app =
            QCoreApplication::instance() != nullptr ? nullptr : new QCoreApplication(argc, argv);
        (void)app;
        // A writable array, since mkdtemp puts the generated name in place of the X characters.
        char pattern[] = "/tmp/lumeyard-camera-gentl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        gentlDir_ = pattern;
        // GenTL producers are searched for along this path, so it must be set before the library
        // is initialised.
        setenv("GENICAM_GENTL64_PATH", gentlDir_.c_str(), 1);
        kestrel::Library::Initialize();
        ASSERT_EQ(sim().Call<PSimCtl_Reset>("SimCtl_Reset"), 0);
        // The journal is shared by the whole process; this drops what earlier tests and the
        // initialisation left in it.
        crumbix::log::Journal::Instance().TakeAll();
    }
    void TearDown() override
    {
        // A failed test shows what the camera model wrote meanwhile.
        if (HasFailure()) {
            // Shows only lines the test has not already taken, because every journal() call
            // empties the journal.
            for (const auto& line : journal()) {
                std::cerr << "journal " << static_cast<int>(line.level) << " " << line.title << ": " << line.message
                          << "\n";
            }
        }
        kestrel::Library::Close();
        // Removes the directory only if it is still empty.
        rmdir(gentlDir_.c_str());
    }

    static const simulation::testing::SimProducer& sim() { return simulation::testing::SimProducer::Get(); }

    static QString keyOf(DeviceManager& devices, const std::string& serial)
    {
        for (const auto& descriptor : devices.snapshot().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                return QString::fromStdString(descriptor->Key());
            }
        }
        // ASSERT macros need a void function, so the failure is recorded here and the caller goes
        // on with an empty key.
        ADD_FAILURE() << "no simulated camera " << serial;
        return {};
    }

    // Every journal line written since the last call.
    static std::list<crumbix::log::JournalEntry> journal() { return crumbix::log::Journal::Instance().TakeAll(); }

    static bool contains(const std::list<crumbix::log::JournalEntry>& lines, const std::string& message,
                         crumbix::log::Level level)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const crumbix::log::JournalEntry& line) {
            return line.message == message && line.level == level;
        });
    }

private:
    std::string gentlDir_;
};

// One opened simulated camera whose remote device is not polled, so that only the test
// changes its nodes.
class SimDevice : public SimWorld {
protected:
    void SetUp() override
    {
        SimWorld::SetUp();
        devices = std::make_unique<DeviceManager>();
        // The scan must come before keyOf, which searches the devices found so far.
        devices->update(500);
        key = keyOf(*devices, serial());
        // Stops here on failure, as the lines below dereference the opened device.
        ASSERT_TRUE(devices->openDevice(key, 3, std::string()));
        device = devices->device(key);
        remote = device->nodeMaps()->remoteDeviceNodeMap();
        remote->stopPolling();
        // Discards the lines written while opening, so a test sees only its own.
        journal();
    }
    void TearDown() override
    {
        // The camera closes when its last holder lets go, so all three are released before the
        // base class closes the library.
        remote.reset();
        device.reset();
        devices.reset();
        SimWorld::TearDown();
    }
    virtual const char* serial() const { return kColourCamera; }

    std::unique_ptr<DeviceManager> devices;
    QString key;
    std::shared_ptr<Device> device;
    std::shared_ptr<NodeMap> remote;
};

}  // namespace liblumeyard::test
