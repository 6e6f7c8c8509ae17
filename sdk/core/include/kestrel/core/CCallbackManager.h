// The records behind one kind of C notification of one library object. The context the
// library hands back to the trampoline is a record's serial number, never its address: the
// trampoline finds the record by it and shares its ownership for the length of the call, so
// that a record unregistered meanwhile stays alive until that call has ended.
#pragma once

#include <cstdint>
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

    // Records still registered here are those the library refused to unregister; it may
    // still call them, so they stay findable for good.
    ~CCallbackManager() = default;

    // The record of a context, shared for one call; empty once it was unregistered.
    static std::shared_ptr<Record> Find(void* context) { return Records().Find(Serial(context)); }

    // The library may call the trampoline before this returns.
    KESTREL_CALLBACK_HANDLE Register(std::unique_ptr<Record> record)
    {
        auto& records = Records();
        const std::uint64_t serial = records.Add(std::shared_ptr<Record>(std::move(record)));
        KESTREL_CALLBACK_HANDLE handle = KESTREL_CALLBACK_HANDLE_NONE;
        try {
            handle = register_(Context(serial));
        } catch (...) {
            records.Remove(serial);
            throw;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        serials_.emplace(handle, serial);
        return handle;
    }

    // The library first, outside the lock: once it has returned it starts no call of the
    // record. When it throws, the record stays.
    void Unregister(KESTREL_CALLBACK_HANDLE handle)
    {
        unregister_(handle);
        std::uint64_t serial = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = serials_.find(handle);
            if (found == serials_.end()) {
                return;
            }
            serial = found->second;
            serials_.erase(found);
        }
        Records().Remove(serial);
    }

    // Unregisters everything; a record whose unregistering failed stays findable rather
    // than freed under a library that may still call it. The first failure is thrown after
    // all handles were tried.
    void UnregisterAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::exception_ptr failure;
        for (const auto& entry : serials_) {
            try {
                unregister_(entry.first);
                Records().Remove(entry.second);
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
        serials_.clear();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

private:
    // Every record of this kind, of every manager, by serial number.
    class Directory {
    public:
        std::uint64_t Add(std::shared_ptr<Record> record)
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::uint64_t serial = ++last_;
            records_.emplace(serial, std::move(record));
            return serial;
        }
        std::shared_ptr<Record> Find(std::uint64_t serial)
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = records_.find(serial);
            return found == records_.end() ? nullptr : found->second;
        }
        // The record itself is released outside the lock: it may own what unregisters more.
        void Remove(std::uint64_t serial)
        {
            std::shared_ptr<Record> removed;
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = records_.find(serial);
            if (found != records_.end()) {
                removed = std::move(found->second);
                records_.erase(found);
            }
        }

    private:
        std::mutex mutex_;
        std::uint64_t last_ = 0;
        std::unordered_map<std::uint64_t, std::shared_ptr<Record>> records_;
    };

    static Directory& Records()
    {
        static Directory* directory = new Directory;  // outlives static destructors
        return *directory;
    }
    static void* Context(std::uint64_t serial) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(serial)); }
    static std::uint64_t Serial(void* context)
    {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(context));
    }

    RegisterFunction register_;
    UnregisterFunction unregister_;
    std::unordered_map<KESTREL_CALLBACK_HANDLE, std::uint64_t> serials_;
    std::mutex mutex_;
};

}  // namespace kestrel::core
