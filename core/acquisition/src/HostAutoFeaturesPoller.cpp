/*
 * Watches the exposure, gain and white balance modes of an AutoFeaturesManager from a background
 * task and emits dataChanged when one differs from the value last seen. The constructor records
 * the starting modes and launches run(), which polls through follow() until the destructor stops
 * it. The manager must outlive the poller.
 */
#include "liblumeyard/HostAutoFeaturesPoller.h"

#include <stdexcept>

#include "liblumeyard/AutoFeaturesManager.h"

namespace {

constexpr int kValueRole = 269;

AutoFeaturesManager* Checked(AutoFeaturesManager* manager)
{
    if (manager == nullptr) {
        throw std::runtime_error("autoFeaturesManager == nullptr");
    }
    return manager;
}

}  // namespace

HostAutoFeaturesPoller::HostAutoFeaturesPoller(AutoFeaturesManager* manager, std::int64_t intervalMs)
    : manager_(Checked(manager)),
      interval_(intervalMs),
      lastExposure_(manager->exposureMode()),
      lastGain_(manager->gainMode()),
      lastWhiteBalance_(manager->whiteBalanceMode())
{
    qRegisterMetaType<QVector<int>>("QVector<int>");
    // Started in the body, once the members that run() reads are initialized.
    poll_ = std::async(std::launch::async, [this] { run(); });
}

HostAutoFeaturesPoller::~HostAutoFeaturesPoller()
{
    {
        // Set under the mutex, so that the task cannot miss the wake-up between its test and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.exchange(true);
    }
    wake_.notify_all();
    // The task uses this object's members, so destruction has to wait until run() has returned.
    poll_.wait();
}

void HostAutoFeaturesPoller::notifyAll()
{
    const QVector<int> roles{kValueRole};
    if (exposureNotify_) {
        emit dataChanged(QStringLiteral("ExposureAuto"), roles);
    }
    if (gainNotify_) {
        emit dataChanged(QStringLiteral("GainAuto"), roles);
    }
    if (whiteBalanceNotify_) {
        emit dataChanged(QStringLiteral("BalanceWhiteAuto"), roles);
    }
}

void HostAutoFeaturesPoller::follow(int mode, std::atomic<int>& last, const std::atomic<bool>& notify,
                                    const QString& name, const QVector<int>& roles)
{
    if (mode == last) {
        return;
    }
    if (notify) {
        emit dataChanged(name, roles);
    }
    // Stored even when notification is off, so switching it on later does not report an old
    // change.
    last = mode;
}

void HostAutoFeaturesPoller::run()
{
    const QVector<int> roles{kValueRole};
    while (!stop_) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (interval_ > 0 && !stop_) {
                // An early wake-up does no harm: stop_ is tested again below, and otherwise the
                // modes are just polled sooner.
                wake_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_));
            }
        }
        if (stop_) {
            break;
        }
        follow(manager_->exposureMode(), lastExposure_, exposureNotify_, QStringLiteral("ExposureAuto"), roles);
        follow(manager_->gainMode(), lastGain_, gainNotify_, QStringLiteral("GainAuto"), roles);
        follow(manager_->whiteBalanceMode(), lastWhiteBalance_, whiteBalanceNotify_, QStringLiteral("BalanceWhiteAuto"),
               roles);
    }
}
