// How pool tasks reach an object without owning it.
#pragma once

#include <mutex>

namespace liblumeyard {

// Severed when its object goes, so a task that outlives the object finds nothing instead of a
// freed object; the severing waits for a call that runs through the link.
template <class Target, class Mutex = std::mutex>
class SeverableLink {
public:
    explicit SeverableLink(Target* target) : target_(target) {}
    // Runs `use` with the object while it exists; false when it is gone.
    template <class Use>
    bool with(Use&& use)
    {
        std::lock_guard<Mutex> lock(mutex_);
        if (target_ == nullptr) {
            return false;
        }
        use(*target_);
        return true;
    }
    void sever()
    {
        std::lock_guard<Mutex> lock(mutex_);
        target_ = nullptr;
    }

private:
    Mutex mutex_;
    Target* target_;
};

}  // namespace liblumeyard
