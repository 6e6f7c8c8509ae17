#pragma once

#include <memory>
#include <mutex>

namespace kestrel::core {
class Interface;
}

namespace libtarn::backend {

// Holds the one mutex of an interface while a walk of its "DeviceSelector" and the reads
// made with the selector left at a device run: every user of the interface shares that
// selector, so two walks at once would read one device's features for another.
class InterfaceLock {
public:
    explicit InterfaceLock(const kestrel::core::Interface& iface);
    InterfaceLock(const InterfaceLock&) = delete;
    InterfaceLock& operator=(const InterfaceLock&) = delete;

private:
    std::shared_ptr<std::mutex> mutex_;
    std::lock_guard<std::mutex> lock_;
};

}  // namespace libtarn::backend
