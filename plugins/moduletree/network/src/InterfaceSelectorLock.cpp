#include "libtarn/InterfaceSelectorLock.h"

#include <map>
#include <memory>

namespace libtarn::backend {

std::recursive_mutex& InterfaceSelectorMutex(const std::string& interfaceKey)
{
    // Never shrinks: a host has a handful of interfaces, and a mutex handed out must outlive
    // every holder, also one whose interface has gone meanwhile.
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::recursive_mutex>> mutexes;
    const std::lock_guard<std::mutex> guard(registryMutex);
    std::unique_ptr<std::recursive_mutex>& mutex = mutexes[interfaceKey];
    if (!mutex)
        mutex = std::make_unique<std::recursive_mutex>();
    return *mutex;
}

InterfaceSelectorLock::InterfaceSelectorLock(const std::string& interfaceKey)
    : lock_(InterfaceSelectorMutex(interfaceKey))
{
}

}  // namespace libtarn::backend
