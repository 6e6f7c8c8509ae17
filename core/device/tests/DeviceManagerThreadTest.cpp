/*
 * Uses the device manager from several threads at once: updates on one thread with the receiver on
 * another, and opening on the test's thread while others close, look up and take snapshots.
 * Signals cross threads through Qt's event queue, so they arrive only when the receiving thread
 * handles its events. Devices are shared pointers, so a copy held by one thread can keep a device
 * open after another has closed it in the manager.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>

#include "DeviceWorld.h"

namespace lumeyard_device_test {
namespace {

using liblumeyard::DeviceManager;

class DeviceManagerThreadTest : public DeviceWorld {};

// The module tree updates and takes snapshots on pool threads; found devices reach the
// GUI thread queued.
TEST_F(DeviceManagerThreadTest, FoundDevicesReachAnotherThreadQueued)
{
    QObject receiver;
    std::vector<std::string> serials;
    QObject::connect(&Manager(), &DeviceManager::deviceFound, &receiver,
                     [&](std::shared_ptr<kestrel::core::DeviceDescriptor> descriptor) {
                         // The lambda has to run on the receiver's thread, not on the one that
                         // called update().
                         EXPECT_EQ(QThread::currentThread(), receiver.thread());
                         serials.push_back(descriptor->SerialNumber());
                     });
    // Joined at once, so all the signals have been emitted by the next line. That the list is
    // still empty there shows they were queued and not delivered directly.
    std::thread([&] { EXPECT_TRUE(Manager().update(500)); }).join();
    EXPECT_TRUE(serials.empty());
    WaitUntil([&] { return serials.size() == 3; });
    EXPECT_EQ(serials.size(), 3u);
}

// Opening on the GUI thread while pool threads close, look up and take snapshots.
TEST_F(DeviceManagerThreadTest, TheOpenDeviceMapIsSafeFromPoolThreads)
{
    Manager().update(500);
    const QString keys[] = {KeyOf(kColour), KeyOf(kMono)};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            for (const auto& key : keys) {
                // The pointer is held for the length of the comparison, so the device stays valid
                // even if the closer removes it from the map meanwhile. A null result is normal
                // here, since the reader also runs between the rounds.
                if (const auto device = Manager().device(key)) {
                    EXPECT_EQ(QString::fromStdString(device->key()), key);
                }
                Manager().isOpen(key);
            }
            for (const auto& device : Manager().snapshot().openDevices) {
                EXPECT_NE(device, nullptr);
            }
        }
    });
    const auto openKeys = [this] {
        QStringList open;
        for (const auto& device : Manager().snapshot().openDevices) {
            open << QString::fromStdString(device->key());
        }
        return open;
    };
    QStringList both{keys[0], keys[1]};
    // Snapshots list open devices in key order, so the expected keys are sorted the same way.
    both.sort();
    for (int round = 0; round < 5; ++round) {
        for (const auto& key : keys) {
            // A device closes only once the reader's copies are gone too.
            WaitUntil([&] { return Manager().openDevice(key, kControlAccess, {}); });
            EXPECT_TRUE(Manager().isOpen(key));
        }
        EXPECT_EQ(openKeys(), both) << "round " << round;
        for (const auto& key : keys) {
            ASSERT_NE(Manager().device(key), nullptr) << "round " << round;
            EXPECT_EQ(QString::fromStdString(Manager().device(key)->key()), key);
        }
        // Closes from another thread while the reader goes on. The join comes before the checks,
        // so from there on no key may be found, even if the reader still holds a copy.
        std::thread closer([&] {
            for (const auto& key : keys) {
                Manager().closeDevice(key);
            }
        });
        closer.join();
        for (const auto& key : keys) {
            EXPECT_FALSE(Manager().isOpen(key)) << "round " << round;
            EXPECT_EQ(Manager().device(key), nullptr) << "round " << round;
        }
    }
    // Must be set before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_TRUE(Manager().snapshot().openDevices.empty());
}

}  // namespace
}  // namespace lumeyard_device_test
