#pragma once

#include <mutex>
#include <string>

namespace libtarn::backend {

// An interface's "DeviceSelector" is one node shared by every user of that interface's node
// map: a walk that positions it and the reads or writes made at that position must not
// interleave with another thread's walk, or one thread reads another device's addresses.
// Everyone who moves the selector, or works at its position, holds this lock for the
// interface's key from the first write of the selector to the last read at its position.
// One mutex per key for the life of the process; the thread holding it may take it again.
class InterfaceSelectorLock {
public:
    explicit InterfaceSelectorLock(const std::string& interfaceKey);

    InterfaceSelectorLock(const InterfaceSelectorLock&) = delete;
    InterfaceSelectorLock& operator=(const InterfaceSelectorLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// The mutex behind InterfaceSelectorLock, for callers that lock it together with others.
std::recursive_mutex& InterfaceSelectorMutex(const std::string& interfaceKey);

}  // namespace libtarn::backend
