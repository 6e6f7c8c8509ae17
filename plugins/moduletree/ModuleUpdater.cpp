/*
 * Runs two kinds of job on the thread pool, a full device rescan and a lighter access-status
 * refresh, and emits the JSON result of each. A watcher per kind allows one running job and
 * remembers at most one further request, which its finished handler then starts. The requests, the
 * pending flags and the timer belong to the updater's own thread. The jobs take a shared mutex, so
 * a rescan and a refresh never overlap, and the pause flag is read under it.
 */
#include "ModuleUpdater.h"

#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "crumbix/log/Journal.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/DeviceManager.h"

namespace {

void logInfo(const std::string& message)
{
    crumbix::log::Journal::Instance().Log(message, {}, {}, {}, crumbix::log::Level::Info, 0);
}

void logUpdateFailure(const std::exception& e)
{
    crumbix::log::Journal::Instance().Log(std::string("Device update failed: ") + e.what(), {}, {}, {},
                                          crumbix::log::Level::Error, 0);
}

}  // namespace

ModuleUpdater::ModuleUpdater(std::shared_ptr<liblumeyard::CameraManager> cameraManager, QObject* parent)
    : QObject(parent), cameraManager_(std::move(cameraManager)), timer_(this)
{
    connect(&timer_, &QTimer::timeout, this, [this] { startUpdate(updateTimeoutMs_); });
    connect(&updateWatcher_, &QFutureWatcher<bool>::finished, this, &ModuleUpdater::onUpdateFinished);
    connect(&accessStatusWatcher_, &QFutureWatcher<void>::finished, this,
            &ModuleUpdater::onUpdateDeviceAccessStatusFinished);
    // The placeholder jobs give both watchers a future that ends. The false result reads as a scan
    // without changes.
    updateWatcher_.setFuture(QtConcurrent::run([] { return false; }));
    accessStatusWatcher_.setFuture(QtConcurrent::run([] {}));
    // Passes the same gate as later requests: while the placeholder still counts as running, it is
    // only marked pending and then served with the stored time-out.
    startUpdate(250);
}

ModuleUpdater::~ModuleUpdater()
{
    // The timer goes first so that no tick can queue another job. The jobs capture this, so both
    // must end before the members are destroyed.
    timer_.stop();
    updateWatcher_.waitForFinished();
    accessStatusWatcher_.waitForFinished();
    // A job touches the updater only under the mutex; taking it once orders the end of the last
    // job before the members go, also for a checker that cannot see the futures' own locks.
    const std::lock_guard<std::mutex> lock(mutex_);
}

liblumeyard::DeviceManager& ModuleUpdater::devices() const
{
    return cameraManager_->deviceManager();
}

// Requests during a scan collapse into one: with ticks every 1000 ms and a scan of 3500 ms, three
// ticks lead to a single follow-up scan.
void ModuleUpdater::startUpdate(std::uint64_t timeoutMs)
{
    if (!updateWatcher_.isFinished()) {
        updatePending_ = true;
        return;
    }
    updatePending_ = false;
    updateWatcher_.setFuture(QtConcurrent::run([this, timeoutMs] { return update(timeoutMs); }));
}

void ModuleUpdater::startDeviceAccessStatusUpdate()
{
    if (!accessStatusWatcher_.isFinished()) {
        accessStatusPending_ = true;
        return;
    }
    accessStatusPending_ = false;
    accessStatusWatcher_.setFuture(QtConcurrent::run([this] { updateDeviceAccessStatus(); }));
}

void ModuleUpdater::setAutoUpdate(bool on)
{
    if (on)
        timer_.start(interval_);
    else
        timer_.stop();
}

void ModuleUpdater::setInterval(int milliseconds)
{
    // Kept for the next setAutoUpdate(true) as well as applied to the timer, because start() is
    // given interval_ each time.
    interval_ = milliseconds;
    timer_.setInterval(milliseconds);
}

void ModuleUpdater::setUpdateTimeout(std::uint64_t milliseconds)
{
    updateTimeoutMs_ = milliseconds;
}

void ModuleUpdater::setPaused(bool paused)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
}

void ModuleUpdater::onUpdateFinished()
{
    // Nothing came or went: the access states and connection flags may still have changed.
    if (!updateWatcher_.result())
        startDeviceAccessStatusUpdate();
    if (updatePending_)
        startUpdate(updateTimeoutMs_);
}

void ModuleUpdater::onUpdateDeviceAccessStatusFinished()
{
    if (accessStatusPending_)
        startDeviceAccessStatusUpdate();
}

// Returns true only for a completed scan that found a change; a paused or failed one returns
// false, and onUpdateFinished then asks for a status refresh.
bool ModuleUpdater::update(std::uint64_t timeoutMs)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paused_)
        return false;
    try {
        logInfo("Device update started");
        const bool changed = devices().update(timeoutMs);
        logInfo("Device update finished");
        // Emitted with the mutex held: a slot that runs directly in this thread must not call
        // setPaused, which would lock the same non-recursive mutex again.
        emit dataChanged(modulesToJson());
        return changed;
    } catch (const std::exception& e) {
        logUpdateFailure(e);
    } catch (...) {
    }
    return false;
}

void ModuleUpdater::updateDeviceAccessStatus()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (paused_)
        return;
    try {
        emit dataChanged(deviceAccessStatusToJson());
    } catch (const std::exception& e) {
        logUpdateFailure(e);
    } catch (...) {
    }
}
