// How cameras and their pool tasks reach the camera manager without owning it.
#pragma once

#include <mutex>

namespace liblumeyard {

class CameraManager;

// Severed when the manager goes, so a task that outlives it finds nothing instead of a
// freed object.
class CameraManagerLink {
public:
    explicit CameraManagerLink(CameraManager* manager) : manager_(manager) {}
    // Runs `use` with the manager while it exists; false when it is gone.
    template <class Use>
    bool withManager(Use&& use)
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (manager_ == nullptr) {
            return false;
        }
        use(*manager_);
        return true;
    }
    void sever()
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        manager_ = nullptr;
    }

private:
    // Recursive: what runs with the manager may reach the link again on the same thread.
    std::recursive_mutex mutex_;
    CameraManager* manager_;
};

}  // namespace liblumeyard
