// A table of C++ callbacks of one signature, called together under the table's mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kestrel/core/Exceptions.h"

namespace kestrel::core {

using CallbackHandle = std::uint64_t;

template <class... Args>
class CallbackRegistry {
public:
    using Callback = std::function<void(Args...)>;

    // The handle is a serial number of this registry, never reused, so that a stale handle
    // cannot unregister a later callback. An empty callback is refused: it would throw on
    // every later Invoke.
    CallbackHandle Register(Callback callback)
    {
        if (!callback) {
            throw InvalidArgumentException("The given callback is empty!");
        }
        auto copy = std::make_unique<Callback>(std::move(callback));
        std::lock_guard<std::mutex> lock(mutex_);
        const CallbackHandle handle = ++lastHandle_;
        callbacks_.emplace(handle, std::move(copy));
        return handle;
    }

    // An unknown handle changes nothing.
    void Unregister(CallbackHandle handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        callbacks_.erase(handle);
    }

    // Calls every callback, in no defined order; an exception ends the round at once. A
    // callback must not register or unregister on the same registry.
    void Invoke(Args... args)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : callbacks_) {
            (*entry.second)(args...);
        }
    }

private:
    std::unordered_map<CallbackHandle, std::unique_ptr<Callback>> callbacks_;
    CallbackHandle lastHandle_ = 0;
    std::mutex mutex_;
};

}  // namespace kestrel::core
