/*
 * Keeps log entries in a mutex-guarded list that writers append to and a reader empties in one
 * step. Log adds at the end and signals, WaitForEntries sleeps on that signal, and TakeAll swaps
 * the whole list out. At capacity the oldest entry makes room for the new one.
 */
#include "crumbix/log/Journal.h"

#include <chrono>

namespace crumbix::log {

Journal& Journal::Instance()
{
    static Journal journal;
    return journal;
}

void Journal::Log(const std::string& message, const std::string& title, const std::string& channel,
                  const std::string& location, Level level, std::int32_t code)
{
    // The new node is built before the oldest is dropped, so a failed allocation loses nothing.
    std::list<JournalEntry> node;
    node.emplace_back();
    JournalEntry& entry = node.back();
    entry.message = message;
    entry.title = title;
    entry.channel = channel;
    entry.location = location;
    entry.level = level;
    entry.code = code;

    std::lock_guard<std::mutex> lock(mutex_);
    // Stamped under the lock, so time stamps never decrease along the list.
    entry.timestamp =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    if (entries_.size() >= capacity_) {
        entries_.pop_front();
    }
    // Relinks the node without allocating, so nothing can fail once the oldest entry is gone.
    entries_.splice(entries_.end(), node);
    entriesAvailable_.notify_all();
}

std::list<JournalEntry> Journal::TakeAll()
{
    std::list<JournalEntry> taken;
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(entries_);
    return taken;
}

bool Journal::WaitForEntries(std::int64_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!entries_.empty()) {
        return true;
    }
    if (timeoutMs <= 0) {
        return false;
    }
    // Wake can end this wait with nothing logged, so the result comes from the list and not from
    // the wait.
    entriesAvailable_.wait_for(lock, std::chrono::milliseconds(timeoutMs));
    return !entries_.empty();
}

void Journal::Wake()
{
    entriesAvailable_.notify_all();
}

}  // namespace crumbix::log
