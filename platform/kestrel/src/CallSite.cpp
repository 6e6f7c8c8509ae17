#include "CallSite.h"

#include <map>
#include <memory>

namespace kestrel::lib {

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
            found = sites_.emplace(name, std::unique_ptr<CallSite>(new CallSite(name))).first;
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

bool CallSite::EnterAndTakeFault(KESTREL_RETURN_CODE& code, bool setLastError) noexcept
{
    calls_.fetch_add(1, std::memory_order_relaxed);
    if (!faultArmed_.load(std::memory_order_acquire)) {
        return false;
    }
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
    calls_.store(0, std::memory_order_relaxed);
}

}  // namespace kestrel::lib
