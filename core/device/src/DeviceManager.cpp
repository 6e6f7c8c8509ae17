#include "liblumeyard/DeviceManager.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "crumbix/log/Journal.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/System.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceSerialNumber.h"
#include "liblumeyard/DriversNodeMaps.h"

namespace liblumeyard {

namespace {

kestrel::core::DeviceManager& sdkManager()
{
    return kestrel::core::DeviceManager::Instance();
}

void logError(const std::string& message, const std::string& title)
{
    crumbix::log::Journal::Instance().Log(message, title, "", "", crumbix::log::Level::Error, 0);
}

// The SDK calls the found and lost callbacks before it puts what it found into its lists. An
// update keeps its manager's announcements here and makes them once the lists hold the finds,
// so that a receiver on the updating thread can open what it hears of. Another manager's
// callbacks, which the same SDK update calls, announce at once: that manager may go meanwhile.
class HeldAnnouncements {
public:
    explicit HeldAnnouncements(const QObject* owner) : owner_(owner), previous_(current) { current = this; }
    ~HeldAnnouncements() { current = previous_; }
    HeldAnnouncements(const HeldAnnouncements&) = delete;
    HeldAnnouncements& operator=(const HeldAnnouncements&) = delete;

    static void announce(const QObject* owner, std::function<void()> announcement)
    {
        if (current != nullptr && current->owner_ == owner) {
            current->held_.push_back(std::move(announcement));
            return;
        }
        announcement();
    }

    void announceHeld()
    {
        current = previous_;
        std::vector<std::function<void()>> held;
        held.swap(held_);
        for (const auto& announcement : held) {
            announcement();
        }
    }

private:
    static thread_local HeldAnnouncements* current;
    const QObject* owner_;
    HeldAnnouncements* previous_;
    std::vector<std::function<void()>> held_;
};

thread_local HeldAnnouncements* HeldAnnouncements::current = nullptr;

}  // namespace

DeviceManager::DeviceManager() : driversNodeMaps_(std::make_shared<DriversNodeMaps>())
{
    qRegisterMetaType<std::shared_ptr<kestrel::core::DeviceDescriptor>>(
        "std::shared_ptr<kestrel::core::DeviceDescriptor>");
    auto& manager = sdkManager();
    try {
        systemFoundHandle_ = manager.RegisterSystemFoundCallback([this](const auto&) { changed_ = true; });
        interfaceFoundHandle_ = manager.RegisterInterfaceFoundCallback([this](const auto&) { changed_ = true; });
        interfaceLostHandle_ = manager.RegisterInterfaceLostCallback([this](const std::string&) { changed_ = true; });
        deviceFoundHandle_ = manager.RegisterDeviceFoundCallback(
            [this](const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor) {
                changed_ = true;
                HeldAnnouncements::announce(this, [this, descriptor] { emit deviceFound(descriptor); });
            });
        deviceLostHandle_ = manager.RegisterDeviceLostCallback([this](const std::string& key) {
            changed_ = true;
            HeldAnnouncements::announce(this, [this, lostKey = QString::fromStdString(key)] { emit deviceLost(lostKey); });
        });
    } catch (...) {
        // No callback may outlive this object, which was never made.
        unregisterCallbacks(manager);
        throw;
    }
}

DeviceManager::~DeviceManager()
{
    try {
        unregisterCallbacks(sdkManager());
    } catch (const std::exception&) {
        // The SDK was closed first: its registries, and the callbacks in them, are gone.
    }
    QMap<QString, std::shared_ptr<Device>> devices;
    {
        std::lock_guard<std::mutex> lock(openDevicesMutex_);
        devices.swap(openDevices_);
    }
    devices.clear();
    driversNodeMaps_.reset();
}

void DeviceManager::unregisterCallbacks(kestrel::core::DeviceManager& manager)
{
    // An unknown handle (0: never registered) changes nothing.
    manager.UnregisterDeviceLostCallback(deviceLostHandle_);
    manager.UnregisterDeviceFoundCallback(deviceFoundHandle_);
    manager.UnregisterInterfaceLostCallback(interfaceLostHandle_);
    manager.UnregisterInterfaceFoundCallback(interfaceFoundHandle_);
    manager.UnregisterSystemFoundCallback(systemFoundHandle_);
}

bool DeviceManager::update(uint64_t timeoutMs)
{
    changed_ = false;
    auto& manager = sdkManager();
    manager.SetSystemUpdateTimeout(timeoutMs);
    manager.SetInterfaceUpdateTimeout(timeoutMs);
    HeldAnnouncements held(this);
    try {
        manager.Update(false, [](const std::string& text) { logError("Module update error:" + text, ""); });
    } catch (...) {
        // The SDK took into its lists what it found before the failure.
        held.announceHeld();
        throw;
    }
    held.announceHeld();
    return changed_;
}

DeviceManager::ModuleSnapshot DeviceManager::snapshot() const
{
    ModuleSnapshot snapshot;
    auto& manager = sdkManager();
    snapshot.systems = manager.Systems();
    snapshot.interfaces = manager.Interfaces();
    snapshot.deviceDescriptors = manager.Devices();
    std::lock_guard<std::mutex> lock(openDevicesMutex_);
    for (const auto& device : openDevices_) {
        snapshot.openDevices.push_back(device);
    }
    return snapshot;
}

bool DeviceManager::openDevice(const QString& key, int accessType, const std::string& remoteDeviceDescriptionFile)
{
    const auto descriptor = findDeviceDescriptor(key);
    std::shared_ptr<Device> device;
    try {
        device = std::make_shared<Device>(descriptor, accessType, remoteDeviceDescriptionFile, driversNodeMaps_);
    } catch (const std::exception& e) {
        logError(QStringLiteral("Couldn't open device: %1").arg(QString::fromStdString(e.what())).toStdString(),
                 "[" + serialNumberOrNa(descriptor) + "]");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(openDevicesMutex_);
        std::swap(openDevices_[key], device);
    }
    // A replaced device closes here, outside the lock.
    return true;
}

void DeviceManager::closeDevice(const QString& key)
{
    std::shared_ptr<Device> device;
    {
        std::lock_guard<std::mutex> lock(openDevicesMutex_);
        device = openDevices_.take(key);
    }
    if (!device) {
        // Nothing closes: a second close of one device (a camera's teardown and its
        // destructor both close) must not be announced twice.
        return;
    }
    // Closing joins the device's pollers and listener: never under the lock.
    device.reset();
    emit deviceClosed(key);
}

std::shared_ptr<Device> DeviceManager::device(const QString& key) const
{
    std::lock_guard<std::mutex> lock(openDevicesMutex_);
    return openDevices_.value(key);
}

bool DeviceManager::isOpen(const QString& key) const
{
    std::lock_guard<std::mutex> lock(openDevicesMutex_);
    return openDevices_.contains(key);
}

std::shared_ptr<kestrel::core::DeviceDescriptor> DeviceManager::findDeviceDescriptor(const QString& key) const
{
    const std::string wanted = key.toStdString();
    for (const auto& descriptor : sdkManager().Devices()) {
        if (descriptor->Key() == wanted) {
            return descriptor;
        }
    }
    return {};
}

}  // namespace liblumeyard
