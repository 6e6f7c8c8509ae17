// Entry of every exported KESTREL_ function: call counting, injected faults, the
// not-initialised guard and the barrier that keeps C++ exceptions out of C callers.
//
//   KESTREL_RETURN_CODE KESTREL_Node_GetType(KESTREL_NODE node, int32_t* type) {
//     static auto& site = kestrel::lib::CallSite::Get(__func__);
//     return site.Run(kestrel::lib::Need::Initialized, [&]() -> KESTREL_RETURN_CODE { ... });
//   }
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "LastError.h"
#include "LibraryState.h"
#include "kestrel/kestrel.h"

namespace kestrel::lib {

namespace detail {

constexpr uint32_t kCountedSites = 512;

// One thread's calls of every site. Only the thread itself writes them; readers sum.
struct ThreadCalls {
    std::atomic<uint64_t> calls[kCountedSites] = {};
    uint64_t sequence = 0;  // of the thread's calls, read only by the thread
    ThreadCalls* previous = nullptr;
    ThreadCalls* next = nullptr;
    bool linked = false;
    ~ThreadCalls();
};

// The calling thread's block once it has made a call; constant-initialised, so that every
// call reaches it without a thread-local wrapper.
inline thread_local ThreadCalls* threadCalls = nullptr;

}  // namespace detail

enum class Need {
    Nothing,      // lifetime and last-error calls, releases that must work after close
    Initialized,  // everything else
};

class CallSite {
public:
    // One site per function name for the life of the process; the same object is returned
    // to the function itself and to the test-control interface, whichever asks first.
    static CallSite& Get(const char* name);
    // Applies to every site known so far.
    static void ResetAll();

    CallSite(const CallSite&) = delete;
    CallSite& operator=(const CallSite&) = delete;

    const std::string& Name() const noexcept { return name_; }
    uint64_t Calls() const noexcept;

    // The next call of the function returns code, with text as its last error, and does
    // nothing else.
    void FailOnce(KESTREL_RETURN_CODE code, std::string text);

    // Numbers the calls of the calling thread, 1 for its first; 0 when they are not numbered.
    static uint64_t ThreadCallNumber() noexcept
    {
        const detail::ThreadCalls* counts = detail::threadCalls;
        return counts != nullptr ? counts->sequence : 0;
    }

    // Counts the call; when a fault is armed, disarms it and yields its code. With
    // setLastError false the thread's last error stays as it was (the last-error query
    // itself must never overwrite what it is asked for).
    bool EnterAndTakeFault(KESTREL_RETURN_CODE& code, bool setLastError) noexcept
    {
        detail::ThreadCalls* counts = detail::threadCalls;
        if (counts != nullptr && index_ < detail::kCountedSites) {
            ++counts->sequence;
            std::atomic<uint64_t>& calls = counts->calls[index_];
            calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        } else {
            CountOnFirstCallOrBeyondSlots();
        }
        return faultArmed_.load(std::memory_order_acquire) && TakeFault(code, setLastError);
    }

    template <class Body>
    KESTREL_RETURN_CODE Run(Need need, Body&& body) noexcept
    {
        KESTREL_RETURN_CODE fault = KESTREL_RETURN_CODE_SUCCESS;
        if (EnterAndTakeFault(fault, true)) {
            return fault;
        }
        if (need == Need::Initialized && !IsInitialized()) {
            return FailNotInitialized();
        }
        try {
            return body();
        } catch (const std::bad_alloc&) {
            return Fail(KESTREL_RETURN_CODE_BAD_ALLOC, name_, ": out of memory.");
        } catch (const std::exception& e) {
            return Fail(KESTREL_RETURN_CODE_ERROR, name_, ": ", e.what());
        } catch (...) {
            return Fail(KESTREL_RETURN_CODE_ERROR, name_, ": unexpected internal failure.");
        }
    }

private:
    CallSite(std::string name, uint32_t index) : name_(std::move(name)), index_(index) {}
    void CountOnFirstCallOrBeyondSlots() noexcept;
    bool TakeFault(KESTREL_RETURN_CODE& code, bool setLastError) noexcept;
    KESTREL_RETURN_CODE FailNotInitialized() const noexcept;
    void Reset() noexcept;

    const std::string name_;
    // Calls are counted per thread, in slot index_ (a locked increment on every call would
    // cost more than most calls); sites beyond the slots count here instead.
    const uint32_t index_;
    std::atomic<uint64_t> calls_{0};
    std::atomic<uint64_t> countedBeforeReset_{0};
    std::atomic<bool> faultArmed_{false};
    std::mutex faultMutex_;
    KESTREL_RETURN_CODE faultCode_ = KESTREL_RETURN_CODE_SUCCESS;
    std::string faultText_;

    friend class CallSiteTable;
};

}  // namespace kestrel::lib
