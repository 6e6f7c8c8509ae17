// The records behind one kind of C notification of one library object. A record's
// address is the context the library hands back to the trampoline.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kestrel/kestrel.h"

namespace kestrel::core {

template <class Record>
class CCallbackManager {
public:
    // Registers the kind's trampoline with `context` and returns the library's handle.
    using RegisterFunction = std::function<KESTREL_CALLBACK_HANDLE(void* context)>;
    using UnregisterFunction = std::function<void(KESTREL_CALLBACK_HANDLE)>;

    CCallbackManager(RegisterFunction registerFunction, UnregisterFunction unregisterFunction)
        : register_(std::move(registerFunction)), unregister_(std::move(unregisterFunction))
    {
    }

    CCallbackManager(const CCallbackManager&) = delete;
    CCallbackManager& operator=(const CCallbackManager&) = delete;

    // Records still held here are those the library refused to unregister; it may still
    // call them, so they are left allocated for good.
    ~CCallbackManager()
    {
        for (auto& entry : records_) {
            static_cast<void>(entry.second.release());
        }
    }

    // The library may call the trampoline before this returns; it reaches the record
    // through the context, never through the map.
    KESTREL_CALLBACK_HANDLE Register(std::unique_ptr<Record> record)
    {
        const KESTREL_CALLBACK_HANDLE handle = register_(record.get());
        std::lock_guard<std::mutex> lock(mutex_);
        records_.emplace(handle, std::move(record));
        return handle;
    }

    // The library first, outside the lock: once it has returned it calls the record no
    // more. When it throws, the record stays.
    void Unregister(KESTREL_CALLBACK_HANDLE handle)
    {
        unregister_(handle);
        std::lock_guard<std::mutex> lock(mutex_);
        records_.erase(handle);
    }

    // Unregisters everything; a record whose unregistering failed is leaked rather than
    // freed under a library that may still call it. The first failure is thrown after all
    // handles were tried.
    void UnregisterAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::exception_ptr failure;
        for (auto& entry : records_) {
            try {
                unregister_(entry.first);
            } catch (...) {
                static_cast<void>(entry.second.release());
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
        records_.clear();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

private:
    RegisterFunction register_;
    UnregisterFunction unregister_;
    std::unordered_map<KESTREL_CALLBACK_HANDLE, std::unique_ptr<Record>> records_;
    std::mutex mutex_;
};

}  // namespace kestrel::core
