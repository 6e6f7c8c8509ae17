#include "CallSite.h"

#include <map>
#include <memory>

namespace kestrel::lib {
namespace {

using detail::kCountedSites;
using detail::ThreadCalls;
using detail::threadCalls;

// The counts of every thread, linked through the threads' own blocks so that counting
// never allocates.
class CallCounters {
public:
    static CallCounters& Instance()
    {
        // Never destroyed: threads hand their counts over when they end, after static destructors too.
        static CallCounters* counters = new CallCounters;
        return *counters;
    }

    void Join(ThreadCalls* block)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        block->next = live_;
        if (live_ != nullptr) {
            live_->previous = block;
        }
        live_ = block;
        block->linked = true;
    }

    void Leave(ThreadCalls* block)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!block->linked) {
            return;
        }
        block->linked = false;
        for (uint32_t i = 0; i < kCountedSites; ++i) {
            retired_[i] += block->calls[i].load(std::memory_order_relaxed);
        }
        (block->previous != nullptr ? block->previous->next : live_) = block->next;
        if (block->next != nullptr) {
            block->next->previous = block->previous;
        }
    }

    uint64_t Sum(uint32_t index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t sum = retired_[index];
        for (const ThreadCalls* block = live_; block != nullptr; block = block->next) {
            sum += block->calls[index].load(std::memory_order_relaxed);
        }
        return sum;
    }

private:
    std::mutex mutex_;
    ThreadCalls* live_ = nullptr;
    uint64_t retired_[kCountedSites] = {};
};

// Set once the thread's block is gone at its exit; later calls count in their sites.
thread_local bool threadCallsEnded = false;

ThreadCalls* JoinThread()
{
    if (threadCallsEnded) {
        return nullptr;
    }
    thread_local ThreadCalls block;
    CallCounters::Instance().Join(&block);
    threadCalls = &block;
    return &block;
}

}  // namespace

detail::ThreadCalls::~ThreadCalls()
{
    threadCalls = nullptr;
    threadCallsEnded = true;
    try {
        CallCounters::Instance().Leave(this);
    } catch (...) {
        // A lock that cannot be taken at thread exit leaves this thread's counts out.
    }
}

class CallSiteTable {
public:
    static CallSiteTable& Instance()
    {
        // Never destroyed: function-local site references must stay valid while other
        // static objects are torn down at exit.
        static CallSiteTable* table = new CallSiteTable;
        return *table;
    }

    CallSite& Get(const char* name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = sites_.find(name);
        if (found == sites_.end()) {
            const auto index = static_cast<uint32_t>(sites_.size());
            found = sites_.emplace(name, std::unique_ptr<CallSite>(new CallSite(name, index))).first;
        }
        return *found->second;
    }

    void ResetAll()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& entry : sites_) {
            entry.second->Reset();
        }
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<CallSite>, std::less<>> sites_;
};

CallSite& CallSite::Get(const char* name)
{
    return CallSiteTable::Instance().Get(name);
}

void CallSite::ResetAll()
{
    CallSiteTable::Instance().ResetAll();
}

void CallSite::FailOnce(KESTREL_RETURN_CODE code, std::string text)
{
    std::lock_guard<std::mutex> lock(faultMutex_);
    faultCode_ = code;
    faultText_ = std::move(text);
    faultArmed_.store(true, std::memory_order_release);
}

uint64_t CallSite::Calls() const noexcept
{
    uint64_t calls = calls_.load(std::memory_order_relaxed);
    if (index_ < kCountedSites) {
        try {
            calls += CallCounters::Instance().Sum(index_);
        } catch (...) {
            // A lock that cannot be taken leaves the per-thread counts out.
        }
    }
    return calls - countedBeforeReset_.load(std::memory_order_relaxed);
}

// What the inline counting leaves over: the thread's first call, and sites beyond the slots.
void CallSite::CountOnFirstCallOrBeyondSlots() noexcept
{
    ThreadCalls* counts = threadCalls;
    if (counts == nullptr && index_ < kCountedSites) {
        try {
            counts = JoinThread();
        } catch (...) {
            counts = nullptr;
        }
    }
    if (counts != nullptr) {
        ++counts->sequence;
    }
    if (counts != nullptr && index_ < kCountedSites) {
        std::atomic<uint64_t>& calls = counts->calls[index_];
        calls.store(calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    } else {
        calls_.fetch_add(1, std::memory_order_relaxed);
    }
}

bool CallSite::TakeFault(KESTREL_RETURN_CODE& code, bool setLastError) noexcept
{
    std::lock_guard<std::mutex> lock(faultMutex_);
    // Another thread may have taken it between the check and the lock.
    if (!faultArmed_.exchange(false, std::memory_order_acq_rel)) {
        return false;
    }
    code = faultCode_;
    if (setLastError) {
        Fail(faultCode_, faultText_);
    }
    return true;
}

KESTREL_RETURN_CODE CallSite::FailNotInitialized() const noexcept
{
    return Fail(KESTREL_RETURN_CODE_NOT_INITIALIZED, name_,
                ": the library is not initialized. Call KESTREL_InitializeLibrary() first.");
}

void CallSite::Reset() noexcept
{
    std::lock_guard<std::mutex> lock(faultMutex_);
    faultArmed_.store(false, std::memory_order_release);
    faultText_.clear();
    countedBeforeReset_.store(0, std::memory_order_relaxed);
    countedBeforeReset_.store(Calls(), std::memory_order_relaxed);
}

}  // namespace kestrel::lib
