// How pool tasks reach an acquisition controller without owning it.
#pragma once

#include <mutex>

namespace liblumeyard {

class AcquisitionController;

// Severed first thing when the controller goes, so a task that outlives it finds nothing
// instead of a freed object; the severing waits for a call that runs through the link.
class AcquisitionControllerLink {
public:
    explicit AcquisitionControllerLink(AcquisitionController* controller) : controller_(controller) {}
    // Runs `use` with the controller while it exists; false when it is gone.
    template <class Use>
    bool withController(Use&& use)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (controller_ == nullptr) {
            return false;
        }
        use(*controller_);
        return true;
    }
    void sever()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        controller_ = nullptr;
    }

private:
    // Its own lock, not the controller's: the engine's callbacks must never wait for a task.
    std::mutex mutex_;
    AcquisitionController* controller_;
};

}  // namespace liblumeyard
