// The camera model's device layer over the real SDK and the simulated producer: a fresh
// simulated world per test, the journal's lines at hand, and an event loop for queued
// signals.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crumbix/log/Journal.h"
#include "gentl/gentl.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "kestrel/core/System.h"
#include "kestrel/kestrel_testing.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceManager.h"
#include "simulation/SimProducer.h"

namespace lumeyard_device_test {

using crumbix::log::JournalEntry;
using crumbix::log::Level;
using simulation::testing::SimProducer;

// The default world's cameras.
constexpr const char* kColour = "QVR24050001";  // GigE, Quovera
constexpr const char* kMono = "QVR24050002";    // USB3, Quovera
constexpr const char* kLab = "HLV0731";         // GigE, another maker
constexpr int kControlAccess = 3;

inline void WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

class DeviceWorld : public ::testing::Test {
protected:
    template <class F, class... Args>
    static auto Sim(const char* name, Args&&... args)
    {
        return SimProducer::Get().Call<F>(name, std::forward<Args>(args)...);
    }

    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "lumeyard_device_test";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override
    {
        // Only the simulated producer beside the SDK, plus what a test puts into this folder.
        ASSERT_TRUE(producerDir_.isValid());
        setenv("GENICAM_GENTL64_PATH", producerDir_.path().toUtf8().constData(), 1);
        kestrel_testing_reset();
        kestrel::Library::Initialize();
        sdkManager().Reset(true);
        ASSERT_EQ(Sim<PSimCtl_Reset>("SimCtl_Reset"), 0);
        crumbix::log::Journal::Instance().TakeAll();
    }

    void TearDown() override
    {
        manager.reset();
        kestrel::Library::Close();
        kestrel_testing_reset();
    }

    static kestrel::core::DeviceManager& sdkManager() { return kestrel::core::DeviceManager::Instance(); }

    liblumeyard::DeviceManager& Manager()
    {
        if (!manager) {
            manager = std::make_unique<liblumeyard::DeviceManager>();
        }
        return *manager;
    }

    // The key of the listed device with that serial number (the first when several
    // producers list it); empty when none does.
    QString KeyOf(const std::string& serial, const std::string& producerDir = {})
    {
        for (const auto& descriptor : sdkManager().Devices()) {
            if (descriptor->SerialNumber() != serial) {
                continue;
            }
            const auto system = descriptor->ParentInterface()->ParentSystem();
            if (producerDir.empty() || system->CTIFullPath().rfind(producerDir, 0) == 0) {
                return QString::fromStdString(descriptor->Key());
            }
        }
        return {};
    }

    // Updates and opens the camera through the manager; the opened device.
    std::shared_ptr<liblumeyard::Device> Open(const std::string& serial)
    {
        Manager().update(500);
        const QString key = KeyOf(serial);
        EXPECT_FALSE(key.isEmpty()) << serial;
        EXPECT_TRUE(Manager().openDevice(key, kControlAccess, {})) << serial;
        return Manager().device(key);
    }

    // Every journal line written since the last call.
    std::vector<JournalEntry> TakeJournal()
    {
        const auto entries = crumbix::log::Journal::Instance().TakeAll();
        journal_.insert(journal_.end(), entries.begin(), entries.end());
        std::vector<JournalEntry> taken(journal_.begin(), journal_.end());
        journal_.clear();
        return taken;
    }

    // The lines written so far (kept) that `wanted` accepts.
    std::vector<JournalEntry> Lines(const std::function<bool(const JournalEntry&)>& wanted)
    {
        const auto entries = crumbix::log::Journal::Instance().TakeAll();
        journal_.insert(journal_.end(), entries.begin(), entries.end());
        std::vector<JournalEntry> lines;
        for (const auto& entry : journal_) {
            if (wanted(entry)) {
                lines.push_back(entry);
            }
        }
        return lines;
    }
    std::vector<JournalEntry> Lines(const std::string& prefix)
    {
        return Lines([&](const JournalEntry& entry) { return entry.message.rfind(prefix, 0) == 0; });
    }

    std::unique_ptr<liblumeyard::DeviceManager> manager;
    QTemporaryDir producerDir_;

private:
    std::list<JournalEntry> journal_;
};

}  // namespace lumeyard_device_test
