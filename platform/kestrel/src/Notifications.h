// Registered C callbacks of one object and one kind of notification.
//
// Deliveries run on the thread that makes them (the rescan call). Once Remove or Clear
// has returned, the function is not called again: they wait for a delivery of that
// function that is running on another thread, and only skip the wait when called from
// within that delivery itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "HandleRegistry.h"
#include "kestrel/kestrel.h"

namespace kestrel::lib {

template <class Function>
class Notifications {
public:
    Notifications() = default;
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;
    ~Notifications() { Clear(); }

    KESTREL_CALLBACK_HANDLE Add(Function function, void* context)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const KESTREL_CALLBACK_HANDLE handle = NewCallbackHandle();
        entries_.push_back(Entry{handle, function, context});
        return handle;
    }

    // Removing a handle that is not (or no longer) registered changes nothing.
    void Remove(KESTREL_CALLBACK_HANDLE handle)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (entry->handle == handle) {
                entries_.erase(entry);
                break;
            }
        }
        WaitUntilNotRunning(lock, [handle](KESTREL_CALLBACK_HANDLE running) { return running == handle; });
    }

    // Drops every registration; the object that owns them is going away.
    void Clear() noexcept
    {
        try {
            std::unique_lock<std::mutex> lock(mutex_);
            entries_.clear();
            WaitUntilNotRunning(lock, [](KESTREL_CALLBACK_HANDLE running) { return running != 0; });
        } catch (...) {
            // Only a broken mutex throws here; nothing is left to do then.
        }
    }

    // Calls every function registered when the delivery reaches it, one at a time, in the
    // order of registration. call(function, context) makes the C call.
    template <class Call>
    void Deliver(Call&& call)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::vector<KESTREL_CALLBACK_HANDLE> order;
        order.reserve(entries_.size());
        for (const Entry& entry : entries_) {
            order.push_back(entry.handle);
        }
        for (KESTREL_CALLBACK_HANDLE handle : order) {
            const Entry* entry = FindEntry(handle);
            if (entry == nullptr) {
                continue;  // removed by an earlier callback of this delivery
            }
            const Function function = entry->function;
            void* const context = entry->context;
            running_.push_back(Running{handle, std::this_thread::get_id()});
            lock.unlock();
            call(function, context);
            lock.lock();
            for (auto item = running_.begin(); item != running_.end(); ++item) {
                if (item->handle == handle && item->thread == std::this_thread::get_id()) {
                    running_.erase(item);
                    break;
                }
            }
            idle_.notify_all();
        }
    }

private:
    struct Entry {
        KESTREL_CALLBACK_HANDLE handle;
        Function function;
        void* context;
    };
    struct Running {
        KESTREL_CALLBACK_HANDLE handle;
        std::thread::id thread;
    };

    const Entry* FindEntry(KESTREL_CALLBACK_HANDLE handle) const
    {
        for (const Entry& entry : entries_) {
            if (entry.handle == handle) {
                return &entry;
            }
        }
        return nullptr;
    }

    // Waits for matching deliveries on other threads; the delivering thread itself may
    // remove its own callback from within it without deadlocking.
    template <class Matches>
    void WaitUntilNotRunning(std::unique_lock<std::mutex>& lock, Matches matches)
    {
        const auto self = std::this_thread::get_id();
        idle_.wait(lock, [&] {
            for (const Running& item : running_) {
                if (item.thread != self && matches(item.handle)) {
                    return false;
                }
            }
            return true;
        });
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<Entry> entries_;
    std::vector<Running> running_;
};

}  // namespace kestrel::lib
