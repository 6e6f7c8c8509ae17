#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace crumbix::log {

// Journal levels. The journal stores any value; the meaning is the writers' convention.
enum class Level : std::int32_t {
    Debug = 0,
    Info = 1,
    Warning = 2,
    Error = 3,
    Exception = 4,
    RemoteDeviceEvent = 6,
};

struct JournalEntry {
    std::int64_t timestamp = 0;  // steady clock, nanoseconds; arbitrary zero point
    std::string message;
    std::string title;
    std::string channel;
    std::string location;
    Level level = Level::Info;
    std::int32_t code = 0;
};

// The process-wide, bounded hand-off list of log lines. Writers never wait for a
// reader; taking the entries removes them.
class Journal {
public:
    static constexpr std::uint64_t kCapacity = 1000;

    static Journal& Instance();

    // A journal of its own, for components and tests that must not share the process one.
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    void Log(const std::string& message, const std::string& title, const std::string& channel,
             const std::string& location, Level level, std::int32_t code);

    // Every held entry, oldest first; the journal is empty afterwards.
    std::list<JournalEntry> TakeAll();

    // One wait of at most `timeoutMs` (none when <= 0); true when entries are held on return.
    // May return early on a spurious wake-up.
    bool WaitForEntries(std::int64_t timeoutMs);

    // Ends every current WaitForEntries.
    void Wake();

    std::uint64_t Capacity() const noexcept { return capacity_; }

private:
    const std::uint64_t capacity_ = kCapacity;
    std::mutex mutex_;
    std::condition_variable entriesAvailable_;
    std::list<JournalEntry> entries_;
};

}  // namespace crumbix::log
