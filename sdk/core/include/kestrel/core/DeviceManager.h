// The process-wide view of the transport layers: loads every producer library the SDK's
// search reports, rescans their systems and interfaces, keeps the lists of systems,
// interfaces and device descriptors, and tells registered callbacks what was found and
// lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrel/core/CallbackRegistry.h"

namespace kestrel::core {

class Device;
class DeviceDescriptor;
class Interface;
class ProducerLibrary;
class System;

class DeviceManager {
public:
    // Must be safe to call from several threads at once.
    using ErrorCallback = std::function<void(const std::string&)>;
    using SystemFoundCallback = std::function<void(const std::shared_ptr<const System>&)>;
    using InterfaceFoundCallback = std::function<void(const std::shared_ptr<const Interface>&)>;
    // Receives the lost interface's key.
    using InterfaceLostCallback = std::function<void(const std::string&)>;
    using DeviceFoundCallback = std::function<void(const std::shared_ptr<DeviceDescriptor>&)>;
    // Receives the lost device descriptor's key.
    using DeviceLostCallback = std::function<void(const std::string&)>;

    // Created on the first call; throws NotInitializedException while the library is not
    // initialised, and the next call tries again.
    static DeviceManager& Instance();

    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Taken by the next update (milliseconds; 100 and 300 at first).
    void SetSystemUpdateTimeout(uint64_t milliseconds);
    void SetInterfaceUpdateTimeout(uint64_t milliseconds);
    uint64_t SystemUpdateTimeout() const { return systemUpdateTimeout_.load(); }
    uint64_t InterfaceUpdateTimeout() const { return interfaceUpdateTimeout_.load(); }
    // Loading a producer (its GCInitLib and TLOpen) takes some of them seconds; the update
    // time-outs, meant for rescans, do not bound it (milliseconds).
    static constexpr uint64_t kProducerLoadTimeout = 5000;
    // For tests of a producer that never loads, which need not wait that long.
    void SetProducerLoadTimeout(uint64_t milliseconds);

    // Rescans everything; with skipSearch only the systems and interfaces already known.
    // Failures of one producer library, system or interface go to errorCallback (when not
    // empty) as "[CTI - path]: ", "[System - key]: " or "[Interface - key]: " and the text.
    // Each load and each rescan is waited for only its time-out and a grace: one still busy
    // then is named once ("<file>: not answering") and left behind, and later updates skip it
    // until it has returned and take what it brought.
    // Notifications run on the calling thread; a callback must not update, reset, or
    // register on the registry that calls it. What an update merged but could not announce,
    // because a callback or a rescan threw, is announced by the next update, before its own.
    void Update(bool skipSearch, const ErrorCallback& errorCallback);

    // Forgets every producer library, system, interface and device descriptor, reporting
    // descriptors and then interfaces lost. Without force, refused while a device opened
    // from one of the descriptors still exists.
    void Reset(bool force);

    std::vector<std::shared_ptr<System>> Systems();
    std::vector<std::shared_ptr<Interface>> Interfaces();
    std::vector<std::shared_ptr<DeviceDescriptor>> Devices();

    // Empty callbacks are refused with InvalidArgumentException.
    CallbackHandle RegisterSystemFoundCallback(SystemFoundCallback callback);
    CallbackHandle RegisterInterfaceFoundCallback(InterfaceFoundCallback callback);
    CallbackHandle RegisterInterfaceLostCallback(InterfaceLostCallback callback);
    CallbackHandle RegisterDeviceFoundCallback(DeviceFoundCallback callback);
    CallbackHandle RegisterDeviceLostCallback(DeviceLostCallback callback);
    void UnregisterSystemFoundCallback(CallbackHandle handle);
    void UnregisterInterfaceFoundCallback(CallbackHandle handle);
    void UnregisterInterfaceLostCallback(CallbackHandle handle);
    void UnregisterDeviceFoundCallback(CallbackHandle handle);
    void UnregisterDeviceLostCallback(CallbackHandle handle);

private:
    struct OpenedDevice {
        std::weak_ptr<Device> device;
        std::string displayName;
    };

    DeviceManager();

    struct Changes;
    struct Pending;
    struct LoadResult;
    // The steps of an update, in their order.
    void LoadProducerLibraries(Changes& changes, uint64_t timeout, const ErrorCallback& errorCallback);
    // On a thread of its own: the load may never return.
    static LoadResult LoadProducerLibrary(const std::string& path);
    void TakeLoad(const std::string& path, LoadResult result, Changes& changes, const ErrorCallback& errorCallback);
    void RescanSystems(Changes& changes, uint64_t timeout, const ErrorCallback& errorCallback);
    void RescanInterfaces(Changes& changes, const std::set<std::string>& lostInterfaceKeys, uint64_t timeout,
                          const ErrorCallback& errorCallback);
    // The producer file a system or interface belongs to, for the words about it.
    std::string FileOf(const System& system) const;
    std::string FileOf(const Interface& iface) const;
    void LoseDevicesOfLostInterfaces(Changes& changes, const std::set<std::string>& lostInterfaceKeys);
    // Queues the notifications of one update behind those still due, in their order.
    void QueueAnnouncements(const Changes& changes);
    void Merge(const Changes& changes);
    // Each is taken off the queue before it runs: one that threw has been announced.
    void Announce();
    void RecordOpenedDevice(const std::shared_ptr<Device>& device);
    void CheckForOpenDevices();

    std::mutex updateMutex_;
    std::atomic<uint64_t> systemUpdateTimeout_{100};
    std::atomic<uint64_t> interfaceUpdateTimeout_{300};
    std::atomic<uint64_t> producerLoadTimeout_{kProducerLoadTimeout};
    std::unordered_map<std::string, std::shared_ptr<ProducerLibrary>> producerLibraries_;
    std::vector<std::shared_ptr<System>> systems_;
    std::vector<std::shared_ptr<Interface>> interfaces_;
    std::vector<std::shared_ptr<DeviceDescriptor>> deviceDescriptors_;
    std::vector<OpenedDevice> openedDevices_;
    // Guarded by the update mutex.
    std::deque<std::function<void()>> announcements_;
    std::unordered_map<const System*, std::string> producerFiles_;
    // Loads and rescans left behind by an earlier update, still running or not yet taken.
    std::unique_ptr<Pending> pending_;
    CallbackRegistry<const std::shared_ptr<const System>&> systemFound_;
    CallbackRegistry<const std::shared_ptr<const Interface>&> interfaceFound_;
    CallbackRegistry<const std::string&> interfaceLost_;
    CallbackRegistry<const std::shared_ptr<DeviceDescriptor>&> deviceFound_;
    CallbackRegistry<const std::string&> deviceLost_;
    std::mutex systemsMutex_;
    std::mutex interfacesMutex_;
    std::mutex deviceDescriptorsMutex_;
    std::mutex openedDevicesMutex_;
};

}  // namespace kestrel::core
