#include "libtarn/InterfaceLock.h"

#include <map>
#include <string>

#include "kestrel/core/Interface.h"

namespace libtarn::backend {

namespace {

// Keyed by the interface's key, so that every object of one interface shares the mutex.
std::shared_ptr<std::mutex> mutexOf(const kestrel::core::Interface& iface)
{
    static std::mutex registryMutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> registry;
    std::lock_guard<std::mutex> lock(registryMutex);
    auto& entry = registry[iface.Key()];
    if (!entry)
        entry = std::make_shared<std::mutex>();
    return entry;
}

}  // namespace

InterfaceLock::InterfaceLock(const kestrel::core::Interface& iface) : mutex_(mutexOf(iface)), lock_(*mutex_) {}

}  // namespace libtarn::backend
