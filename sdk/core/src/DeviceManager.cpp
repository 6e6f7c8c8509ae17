#include "kestrel/core/DeviceManager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "BoundedTask.h"
#include "ClassCreator.h"
#include "Text.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Exceptions.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/Library.h"
#include "kestrel/core/ProducerLibrary.h"
#include "kestrel/core/QueryString.h"
#include "kestrel/core/System.h"

namespace kestrel::core {
namespace {

// Unregisters a rescan's callbacks on every way out of the task. They write into the
// task's own lists; should the library refuse to let go of them, it could later write
// into freed memory, so a failure here ends the process (the destructor is noexcept).
template <class Unregister>
class UnregisterOnExit {
public:
    explicit UnregisterOnExit(Unregister unregister) : unregister_(std::move(unregister)) {}
    UnregisterOnExit(const UnregisterOnExit&) = delete;
    UnregisterOnExit& operator=(const UnregisterOnExit&) = delete;
    ~UnregisterOnExit() { unregister_(); }

private:
    Unregister unregister_;
};

void Report(const DeviceManager::ErrorCallback& errorCallback, const std::string& subject, const std::string& text)
{
    if (errorCallback) {
        errorCallback(subject + text);
    }
}

// The key of the descriptor's interface, or nothing when that interface is gone.
std::optional<std::string> ParentInterfaceKey(const DeviceDescriptor& descriptor)
{
    try {
        return descriptor.ParentInterface()->Key();
    } catch (const InternalErrorException&) {
        return std::nullopt;
    }
}

template <class T>
void RemoveFirstWithKey(std::vector<std::shared_ptr<T>>& list, const std::string& key)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item->Key() == key; });
    if (found != list.end()) {
        list.erase(found);
    }
}

// What a producer call may take beyond the time-out it was given before its caller goes on
// without it: the producer's own bookkeeping, opening what it found, a loaded machine.
constexpr std::chrono::milliseconds kAnswerGrace{1000};

std::chrono::steady_clock::time_point DeadlineAfter(uint64_t timeout)
{
    // A time-out of hours or more is a wait without a bound in all but name.
    constexpr uint64_t kLongest = 24u * 3600u * 1000u;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(timeout, kLongest)) + kAnswerGrace;
}

template <class Found>
struct Rescan {
    std::vector<Found> found;
    std::vector<std::string> lost;
    // Each already names its system or interface.
    std::vector<std::string> failures;
};

// What tells a system's rescan of its interfaces from an interface's rescan of its devices.
struct SystemRescanCalls {
    using Owner = System;
    static constexpr const char* kSubject = "[System - ";
    static KESTREL_CALLBACK_HANDLE RegisterFound(System& system, System::InterfaceFoundCallback callback,
                                                 System::FailureCallback failure)
    {
        return system.RegisterInterfaceFoundCallback(std::move(callback), std::move(failure));
    }
    static void UnregisterFound(System& system, KESTREL_CALLBACK_HANDLE handle)
    {
        system.UnregisterInterfaceFoundCallback(handle);
    }
    static KESTREL_CALLBACK_HANDLE RegisterLost(System& system, System::InterfaceLostCallback callback)
    {
        return system.RegisterInterfaceLostCallback(std::move(callback));
    }
    static void UnregisterLost(System& system, KESTREL_CALLBACK_HANDLE handle)
    {
        system.UnregisterInterfaceLostCallback(handle);
    }
    static std::vector<std::shared_ptr<InterfaceDescriptor>> Descriptors(System& system)
    {
        return system.InterfaceDescriptors();
    }
    static void Update(System& system, uint64_t timeout)
    {
        system.EnsureListCallbacks();
        system.UpdateInterfaces(timeout);
    }
};

struct InterfaceRescanCalls {
    using Owner = Interface;
    static constexpr const char* kSubject = "[Interface - ";
    static KESTREL_CALLBACK_HANDLE RegisterFound(Interface& iface, Interface::DeviceFoundCallback callback,
                                                 Interface::FailureCallback failure)
    {
        return iface.RegisterDeviceFoundCallback(std::move(callback), std::move(failure));
    }
    static void UnregisterFound(Interface& iface, KESTREL_CALLBACK_HANDLE handle)
    {
        iface.UnregisterDeviceFoundCallback(handle);
    }
    static KESTREL_CALLBACK_HANDLE RegisterLost(Interface& iface, Interface::DeviceLostCallback callback)
    {
        return iface.RegisterDeviceLostCallback(std::move(callback));
    }
    static void UnregisterLost(Interface& iface, KESTREL_CALLBACK_HANDLE handle)
    {
        iface.UnregisterDeviceLostCallback(handle);
    }
    static std::vector<std::shared_ptr<DeviceDescriptor>> Descriptors(Interface& iface)
    {
        return iface.DeviceDescriptors();
    }
    static void Update(Interface& iface, uint64_t timeout)
    {
        iface.EnsureListCallbacks();
        iface.UpdateDevices(timeout);
    }
};

// One rescan task: found and lost notifications of the owner's update call are collected
// through callbacks that live for this call only. `onFound` turns a found descriptor into
// what the task hands back. Failures are handed back with it, for the update that takes the
// result to report; what was collected until then still counts.
template <class Calls, class Found, class OnFound>
Rescan<Found> RunRescan(typename Calls::Owner& owner, uint64_t timeout, OnFound onFound)
{
    Rescan<Found> rescan;
    std::vector<std::string> failures;
    try {
        const auto found = Calls::RegisterFound(
            owner,
            [&](const auto& descriptor) {
                try {
                    rescan.found.push_back(onFound(descriptor));
                } catch (const Exception& e) {
                    failures.emplace_back(e.what());
                }
            },
            [&](const std::string& failure) { failures.push_back(failure); });
        const UnregisterOnExit unregisterFound([&] { Calls::UnregisterFound(owner, found); });

        // Lost notifications name IDs; the lists are kept by key.
        std::map<std::string, std::string> keysByID;
        for (const auto& descriptor : Calls::Descriptors(owner)) {
            keysByID[detail::DescriptorID(*descriptor)] = descriptor->Key();
        }
        const auto lost = Calls::RegisterLost(owner, [&](const std::string& id) {
            const auto entry = keysByID.find(id);
            if (entry != keysByID.end()) {
                rescan.lost.push_back(entry->second);
            }
        });
        const UnregisterOnExit unregisterLost([&] { Calls::UnregisterLost(owner, lost); });

        Calls::Update(owner, timeout);
    } catch (const Exception& e) {
        failures.emplace_back(e.what());
    }
    for (const auto& failure : failures) {
        rescan.failures.push_back(Calls::kSubject + owner.Key() + "]: " + failure);
    }
    return rescan;
}

template <class Owner, class Result>
struct LeftBehind {
    std::shared_ptr<Owner> owner;
    std::shared_ptr<detail::BoundedTask<Result>> task;
};

// Takes one finished task's result. An exception that is no SDK exception leaves only after
// all others were taken: their modules have been reported by the library and would otherwise
// never be listed.
template <class Result, class Take>
void TakeInto(detail::BoundedTask<Result>& task, std::exception_ptr& failure, Take take)
{
    try {
        auto result = task.Take();
        take(result);
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
}

// Runs one task per owner, skipping owners whose task of an earlier update is still running,
// and first takes those that have finished since. Waits for the new ones until the deadline;
// one still running then is left behind and named once.
template <class Owner, class Result, class Work, class Take, class Name>
void RunStage(const std::vector<std::shared_ptr<Owner>>& owners,
              std::unordered_map<const Owner*, LeftBehind<Owner, Result>>& leftBehind, uint64_t timeout, Work work,
              Take take, Name name)
{
    std::exception_ptr failure;
    for (auto entry = leftBehind.begin(); entry != leftBehind.end();) {
        if (!entry->second.task->Finished()) {
            ++entry;
            continue;
        }
        const auto finished = std::move(entry->second);
        entry = leftBehind.erase(entry);
        TakeInto(*finished.task, failure, [&](Result& result) { take(*finished.owner, result, true); });
    }
    std::vector<LeftBehind<Owner, Result>> started;
    for (const auto& owner : owners) {
        if (leftBehind.count(owner.get()) == 0) {
            started.push_back({owner, detail::BoundedTask<Result>::Start([owner, work] { return work(*owner); })});
        }
    }
    const auto deadline = DeadlineAfter(timeout);
    for (auto& task : started) {
        if (task.task->WaitUntil(deadline)) {
            TakeInto(*task.task, failure, [&](Result& result) { take(*task.owner, result, false); });
        } else {
            name(*task.owner);
            leftBehind.emplace(task.owner.get(), std::move(task));
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace

DeviceManager& DeviceManager::Instance()
{
    // A throwing construction leaves the object unmade; the next call tries again.
    static DeviceManager instance;
    return instance;
}

using SystemRescan = Rescan<std::shared_ptr<Interface>>;
using InterfaceRescan = Rescan<std::shared_ptr<DeviceDescriptor>>;

// One producer library loaded and its system opened, on a thread of its own.
struct DeviceManager::LoadResult {
    std::shared_ptr<ProducerLibrary> library;
    std::shared_ptr<System> system;
    std::string failure;
    bool notAvailable = false;
    std::exception_ptr notInitialized;
};

struct DeviceManager::Pending {
    // Named as not answering in one step (load, system or interface rescan) of one module,
    // until that step answers in time again: a producer that is always slow is named once, not
    // at each of its returns. The words name the module's file; an interface is told apart
    // from the others of its file by its key, so that a prompt one neither clears nor hides a
    // slow one.
    enum class Step { Load, SystemRescan, InterfaceRescan };
    std::set<std::pair<Step, std::string>> named;
    static std::string Module(const std::string& file, const std::string& key = {})
    {
        return key.empty() ? file : file + '\n' + key;
    }
    void NotAnswering(const ErrorCallback& errorCallback, Step step, const std::string& file,
                      const std::string& key = {})
    {
        if (named.emplace(step, Module(file, key)).second) {
            Report(errorCallback, file, ": not answering");
        }
    }
    std::unordered_map<std::string, std::shared_ptr<detail::BoundedTask<LoadResult>>> loads;
    std::unordered_map<const System*, LeftBehind<System, SystemRescan>> systems;
    std::unordered_map<const Interface*, LeftBehind<Interface, InterfaceRescan>> interfaces;
};

DeviceManager::DeviceManager() : pending_(std::make_unique<Pending>())
{
    if (!kestrel::Library::IsInitialized()) {
        throw NotInitializedException(
            "QVR kestrel API library not initialized. Call kestrel::Library::Initialize() / KESTREL_C_ABI_PREFIX "
            "KESTREL_InitializeLibrary() before anything else.");
    }
}

DeviceManager::~DeviceManager() = default;

void DeviceManager::SetSystemUpdateTimeout(uint64_t milliseconds)
{
    systemUpdateTimeout_.store(milliseconds);
}

void DeviceManager::SetInterfaceUpdateTimeout(uint64_t milliseconds)
{
    interfaceUpdateTimeout_.store(milliseconds);
}

void DeviceManager::SetProducerLoadTimeout(uint64_t milliseconds)
{
    producerLoadTimeout_.store(milliseconds);
}

// What one update found and lost, collected before it is merged and announced.
struct DeviceManager::Changes {
    std::vector<std::shared_ptr<System>> newSystems;
    std::vector<std::shared_ptr<Interface>> foundInterfaces;
    std::vector<std::string> lostInterfaces;
    std::vector<std::shared_ptr<DeviceDescriptor>> foundDevices;
    std::vector<std::string> lostDevices;
};

void DeviceManager::Update(bool skipSearch, const ErrorCallback& errorCallback)
{
    std::lock_guard<std::mutex> updateLock(updateMutex_);
    const uint64_t systemTimeout = systemUpdateTimeout_.load();
    const uint64_t interfaceTimeout = interfaceUpdateTimeout_.load();
    const uint64_t loadTimeout = producerLoadTimeout_.load();

    // Whatever was loaded, found or lost before a failure is still taken into the lists:
    // a loaded producer library is never loaded again, so its system must not get lost.
    Changes changes;
    try {
        if (!skipSearch) {
            LoadProducerLibraries(changes, loadTimeout, errorCallback);
        }
        RescanSystems(changes, systemTimeout, errorCallback);
        const std::set<std::string> lostInterfaceKeys(changes.lostInterfaces.begin(), changes.lostInterfaces.end());
        RescanInterfaces(changes, lostInterfaceKeys, interfaceTimeout, errorCallback);
        LoseDevicesOfLostInterfaces(changes, lostInterfaceKeys);
    } catch (...) {
        QueueAnnouncements(changes);
        Merge(changes);
        throw;
    }
    QueueAnnouncements(changes);
    try {
        Announce();
    } catch (...) {
        Merge(changes);
        throw;
    }
    Merge(changes);
}

void DeviceManager::LoadProducerLibraries(Changes& changes, uint64_t timeout, const ErrorCallback& errorCallback)
{
    CallAndCheckReturnCode([] { return KESTREL_CTIPaths_Update(); });
    const auto paths = QueryStrings(
        [](uint64_t* count) { return KESTREL_CTIPaths_GetNumPaths(count); },
        [](uint64_t index, char* text, size_t* size) { return KESTREL_CTIPaths_GetPath(index, text, size); });
    auto& leftBehind = pending_->loads;
    for (auto entry = leftBehind.begin(); entry != leftBehind.end();) {
        if (!entry->second->Finished()) {
            ++entry;
            continue;
        }
        const std::string path = entry->first;
        const auto task = std::move(entry->second);
        entry = leftBehind.erase(entry);
        TakeLoad(path, task->Take(), changes, errorCallback);
    }
    std::vector<std::pair<std::string, std::shared_ptr<detail::BoundedTask<LoadResult>>>> started;
    for (const auto& path : paths) {
        if (producerLibraries_.count(path) == 0 && leftBehind.count(path) == 0) {
            started.emplace_back(path,
                                 detail::BoundedTask<LoadResult>::Start([path] { return LoadProducerLibrary(path); }));
        }
    }
    const auto deadline = DeadlineAfter(timeout);
    for (auto& [path, task] : started) {
        if (task->WaitUntil(deadline)) {
            TakeLoad(path, task->Take(), changes, errorCallback);
            pending_->named.erase({Pending::Step::Load, path});
        } else {
            pending_->NotAnswering(errorCallback, Pending::Step::Load, path);
            leftBehind.emplace(path, std::move(task));
        }
    }
}

DeviceManager::LoadResult DeviceManager::LoadProducerLibrary(const std::string& path)
{
    DeviceManager::LoadResult result;
    try {
        KESTREL_PRODUCER_LIBRARY handle = nullptr;
        CallAndCheckReturnCode(
            [&] { return KESTREL_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &handle); });
        auto library = Create<ProducerLibrary>(handle);
        library->EnsureInitialized();
        result.system = library->SystemDescriptor()->OpenSystem();
        result.library = std::move(library);
    } catch (const NotAvailableException&) {
        result.notAvailable = true;
    } catch (const NotInitializedException&) {
        result.notInitialized = std::current_exception();
    } catch (const Exception& e) {
        result.failure = e.what();
    }
    if (!result.system) {
        result.library.reset();
    }
    return result;
}

void DeviceManager::TakeLoad(const std::string& path, LoadResult result, Changes& changes,
                             const ErrorCallback& errorCallback)
{
    if (result.notInitialized) {
        std::rethrow_exception(result.notInitialized);
    }
    if (!result.failure.empty()) {
        Report(errorCallback, "[CTI - " + path + "]: ", result.failure);
    }
    if (!result.system) {
        return;
    }
    // The same file under another name is the producer library already loaded: its system is
    // listed once.
    const std::string key = result.library->Key();
    for (const auto& [loadedPath, library] : producerLibraries_) {
        if (library->Key() == key) {
            producerLibraries_.emplace(path, library);
            return;
        }
    }
    producerFiles_[result.system.get()] = path;
    producerLibraries_.emplace(path, std::move(result.library));
    changes.newSystems.push_back(std::move(result.system));
}

std::string DeviceManager::FileOf(const System& system) const
{
    const auto file = producerFiles_.find(&system);
    return file != producerFiles_.end() ? file->second : system.Key();
}

std::string DeviceManager::FileOf(const Interface& iface) const
{
    try {
        return FileOf(*iface.ParentSystem());
    } catch (const InternalErrorException&) {
        return iface.Key();
    }
}

void DeviceManager::RescanSystems(Changes& changes, uint64_t timeout, const ErrorCallback& errorCallback)
{
    std::vector<std::shared_ptr<System>> owners = systems_;
    owners.insert(owners.end(), changes.newSystems.begin(), changes.newSystems.end());
    RunStage(
        owners, pending_->systems, timeout,
        [timeout](System& system) {
            return RunRescan<SystemRescanCalls, std::shared_ptr<Interface>>(
                system, timeout,
                [](const std::shared_ptr<InterfaceDescriptor>& descriptor) { return descriptor->OpenInterface(); });
        },
        [&](System& system, SystemRescan& rescan, bool late) {
            if (!late) {
                pending_->named.erase({Pending::Step::SystemRescan, FileOf(system)});
            }
            for (const auto& failure : rescan.failures) {
                Report(errorCallback, failure, {});
            }
            changes.foundInterfaces.insert(changes.foundInterfaces.end(), rescan.found.begin(), rescan.found.end());
            changes.lostInterfaces.insert(changes.lostInterfaces.end(), rescan.lost.begin(), rescan.lost.end());
        },
        [&](const System& system) {
            pending_->NotAnswering(errorCallback, Pending::Step::SystemRescan, FileOf(system));
        });
}

void DeviceManager::RescanInterfaces(Changes& changes, const std::set<std::string>& lostInterfaceKeys, uint64_t timeout,
                                     const ErrorCallback& errorCallback)
{
    std::vector<std::shared_ptr<Interface>> owners = interfaces_;
    owners.insert(owners.end(), changes.foundInterfaces.begin(), changes.foundInterfaces.end());
    const auto listed = [&](const Interface& iface) {
        return std::any_of(owners.begin(), owners.end(), [&](const auto& owner) { return owner.get() == &iface; });
    };
    RunStage(
        owners, pending_->interfaces, timeout,
        [this, timeout](Interface& iface) {
            return RunRescan<InterfaceRescanCalls, std::shared_ptr<DeviceDescriptor>>(
                iface, timeout, [this](const std::shared_ptr<DeviceDescriptor>& descriptor) {
                    // Every device opened from it is recorded, for the reset's check.
                    descriptor->RegisterOpenedDeviceCallback(
                        [this](const std::shared_ptr<Device>& device) { RecordOpenedDevice(device); });
                    return descriptor;
                });
        },
        [&](Interface& iface, InterfaceRescan& rescan, bool late) {
            if (!late) {
                pending_->named.erase({Pending::Step::InterfaceRescan, Pending::Module(FileOf(iface), iface.Key())});
            }
            for (const auto& failure : rescan.failures) {
                Report(errorCallback, failure, {});
            }
            // What a rescan that came back late found on an interface gone since is gone with it.
            if (late && !listed(iface)) {
                return;
            }
            for (auto& descriptor : rescan.found) {
                // Found on an interface that is gone with this update: it goes neither into the
                // list nor out to the callbacks.
                const auto parentKey = ParentInterfaceKey(*descriptor);
                if (parentKey && lostInterfaceKeys.count(*parentKey) == 0) {
                    changes.foundDevices.push_back(std::move(descriptor));
                }
            }
            changes.lostDevices.insert(changes.lostDevices.end(), rescan.lost.begin(), rescan.lost.end());
        },
        [&](const Interface& iface) {
            pending_->NotAnswering(errorCallback, Pending::Step::InterfaceRescan, FileOf(iface), iface.Key());
        });
}

void DeviceManager::LoseDevicesOfLostInterfaces(Changes& changes, const std::set<std::string>& lostInterfaceKeys)
{
    // Known descriptors on a lost or vanished interface are lost with it.
    std::lock_guard<std::mutex> devicesLock(deviceDescriptorsMutex_);
    for (const auto& descriptor : deviceDescriptors_) {
        const auto parentKey = ParentInterfaceKey(*descriptor);
        if (!parentKey || lostInterfaceKeys.count(*parentKey) != 0) {
            changes.lostDevices.push_back(descriptor->Key());
        }
    }
}

void DeviceManager::Merge(const Changes& changes)
{
    std::lock_guard<std::mutex> systemsLock(systemsMutex_);
    std::lock_guard<std::mutex> interfacesLock(interfacesMutex_);
    std::lock_guard<std::mutex> devicesLock(deviceDescriptorsMutex_);
    systems_.insert(systems_.end(), changes.newSystems.begin(), changes.newSystems.end());
    for (const auto& key : changes.lostInterfaces) {
        RemoveFirstWithKey(interfaces_, key);
    }
    interfaces_.insert(interfaces_.end(), changes.foundInterfaces.begin(), changes.foundInterfaces.end());
    for (const auto& key : changes.lostDevices) {
        RemoveFirstWithKey(deviceDescriptors_, key);
    }
    deviceDescriptors_.insert(deviceDescriptors_.end(), changes.foundDevices.begin(), changes.foundDevices.end());
}

void DeviceManager::QueueAnnouncements(const Changes& changes)
{
    for (const auto& system : changes.newSystems) {
        announcements_.emplace_back([this, system] { systemFound_.Invoke(system); });
    }
    for (const auto& iface : changes.foundInterfaces) {
        announcements_.emplace_back([this, iface] { interfaceFound_.Invoke(iface); });
    }
    for (const auto& key : changes.lostInterfaces) {
        announcements_.emplace_back([this, key] { interfaceLost_.Invoke(key); });
    }
    for (const auto& descriptor : changes.foundDevices) {
        announcements_.emplace_back([this, descriptor] { deviceFound_.Invoke(descriptor); });
    }
    for (const auto& key : changes.lostDevices) {
        announcements_.emplace_back([this, key] { deviceLost_.Invoke(key); });
    }
}

void DeviceManager::Announce()
{
    while (!announcements_.empty()) {
        const auto announce = std::move(announcements_.front());
        announcements_.pop_front();
        announce();
    }
}

void DeviceManager::RecordOpenedDevice(const std::shared_ptr<Device>& device)
{
    auto displayName = device->DisplayName();
    std::lock_guard<std::mutex> lock(openedDevicesMutex_);
    openedDevices_.erase(std::remove_if(openedDevices_.begin(), openedDevices_.end(),
                                        [](const OpenedDevice& record) { return record.device.expired(); }),
                         openedDevices_.end());
    openedDevices_.push_back(OpenedDevice{device, std::move(displayName)});
}

void DeviceManager::CheckForOpenDevices()
{
    std::lock_guard<std::mutex> lock(openedDevicesMutex_);
    uint64_t count = 0;
    std::string names;
    for (const auto& record : openedDevices_) {
        if (!record.device.expired()) {
            ++count;
            names += record.displayName + " ";
        }
    }
    if (count != 0) {
        throw InternalErrorException(
            "Can't reset the device manager while there are devices open. The following devices (" +
            std::to_string(count) + ") are open: " + names);
    }
}

void DeviceManager::Reset(bool force)
{
    std::lock_guard<std::mutex> updateLock(updateMutex_);
    if (!force) {
        CheckForOpenDevices();
    }
    // Taken out first, so that a throwing callback cannot leave anything half forgotten;
    // released after the locks, children before their parents.
    std::unordered_map<std::string, std::shared_ptr<ProducerLibrary>> libraries;
    std::vector<std::shared_ptr<System>> systems;
    std::vector<std::shared_ptr<Interface>> interfaces;
    std::vector<std::shared_ptr<DeviceDescriptor>> descriptors;
    std::lock_guard<std::mutex> systemsLock(systemsMutex_);
    std::lock_guard<std::mutex> interfacesLock(interfacesMutex_);
    std::lock_guard<std::mutex> devicesLock(deviceDescriptorsMutex_);
    // What was never announced belongs to what is forgotten now; what is still running is
    // forgotten too, and ends on its own thread.
    announcements_.clear();
    auto pending = std::exchange(pending_, std::make_unique<Pending>());
    producerFiles_.clear();
    libraries.swap(producerLibraries_);
    systems.swap(systems_);
    interfaces.swap(interfaces_);
    descriptors.swap(deviceDescriptors_);
    for (const auto& descriptor : descriptors) {
        deviceLost_.Invoke(descriptor->Key());
    }
    for (const auto& iface : interfaces) {
        interfaceLost_.Invoke(iface->Key());
    }
}

std::vector<std::shared_ptr<System>> DeviceManager::Systems()
{
    std::lock_guard<std::mutex> lock(systemsMutex_);
    return systems_;
}

std::vector<std::shared_ptr<Interface>> DeviceManager::Interfaces()
{
    std::lock_guard<std::mutex> lock(interfacesMutex_);
    return interfaces_;
}

std::vector<std::shared_ptr<DeviceDescriptor>> DeviceManager::Devices()
{
    std::lock_guard<std::mutex> lock(deviceDescriptorsMutex_);
    return deviceDescriptors_;
}

CallbackHandle DeviceManager::RegisterSystemFoundCallback(SystemFoundCallback callback)
{
    return systemFound_.Register(std::move(callback));
}
CallbackHandle DeviceManager::RegisterInterfaceFoundCallback(InterfaceFoundCallback callback)
{
    return interfaceFound_.Register(std::move(callback));
}
CallbackHandle DeviceManager::RegisterInterfaceLostCallback(InterfaceLostCallback callback)
{
    return interfaceLost_.Register(std::move(callback));
}
CallbackHandle DeviceManager::RegisterDeviceFoundCallback(DeviceFoundCallback callback)
{
    return deviceFound_.Register(std::move(callback));
}
CallbackHandle DeviceManager::RegisterDeviceLostCallback(DeviceLostCallback callback)
{
    return deviceLost_.Register(std::move(callback));
}
void DeviceManager::UnregisterSystemFoundCallback(CallbackHandle handle)
{
    systemFound_.Unregister(handle);
}
void DeviceManager::UnregisterInterfaceFoundCallback(CallbackHandle handle)
{
    interfaceFound_.Unregister(handle);
}
void DeviceManager::UnregisterInterfaceLostCallback(CallbackHandle handle)
{
    interfaceLost_.Unregister(handle);
}
void DeviceManager::UnregisterDeviceFoundCallback(CallbackHandle handle)
{
    deviceFound_.Unregister(handle);
}
void DeviceManager::UnregisterDeviceLostCallback(CallbackHandle handle)
{
    deviceLost_.Unregister(handle);
}

}  // namespace kestrel::core
