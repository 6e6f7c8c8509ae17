#include "JournalWatcher.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

JournalWatcher::JournalWatcher(QObject* parent) : QObject(parent), dispatcher_(crumbix::log::Journal::Instance())
{
    qRegisterMetaType<crumbix::log::Level>("crumbix::log::Level");
    sliceTimer_.setSingleShot(true);
    connect(&sliceTimer_, &QTimer::timeout, this, &JournalWatcher::deliverSlice);
    handle_ = dispatcher_.RegisterCallback(
        [this](const crumbix::log::JournalDispatcher::Batch& entries) { onJournalEntries(entries); });
}

JournalWatcher::~JournalWatcher()
{
    handle_.reset();
}

int JournalWatcher::waitingLines() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(waiting_.size());
}

void JournalWatcher::onJournalEntries(const crumbix::log::JournalDispatcher::Batch& entries)
{
    if (entries.empty()) {
        return;
    }
    // Converted here, off the GUI thread and outside the lock.
    std::vector<Line> lines;
    lines.reserve(entries.size());
    for (const crumbix::log::JournalEntry& entry : entries) {
        lines.push_back(Line{QString::fromStdString(entry.title), QString::fromStdString(entry.message), entry.level});
    }
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Line& line : lines) {
            if (waiting_.size() >= static_cast<std::size_t>(kCapacity)) {
                waiting_.pop_front();
                ++dropped_;
            }
            waiting_.push_back(std::move(line));
        }
        wake = !std::exchange(wakePosted_, true);
    }
    // One wake-up stands for every line that waits until the GUI thread has seen it.
    if (wake) {
        QMetaObject::invokeMethod(this, &JournalWatcher::onWake, Qt::QueuedConnection);
    }
}

void JournalWatcher::onWake()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        wakePosted_ = false;
    }
    // While a backlog is being worked off, its next slice is already due.
    if (!sliceTimer_.isActive()) {
        deliverSlice();
    }
}

void JournalWatcher::deliverSlice()
{
    std::vector<Line> slice;
    qint64 dropped = 0;
    bool more = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t count = std::min(waiting_.size(), static_cast<std::size_t>(kSlice));
        slice.reserve(count);
        std::move(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count), std::back_inserter(slice));
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
        dropped = std::exchange(dropped_, 0);
        more = !waiting_.empty();
    }
    // The rest come in the next pass, after what else the event loop has to do.
    if (more) {
        sliceTimer_.start(0);
    }
    for (const Line& line : slice) {
        emit logJournalMessage(line.title, line.message, line.level);
    }
    if (!slice.empty() || dropped > 0) {
        emit sliceDelivered(dropped);
    }
}
