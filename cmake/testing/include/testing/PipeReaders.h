// The far end of a pipe the test makes, for a writer that must neither end the process nor wait
// for good there: a reader that takes 4 KiB and leaves, or one that never reads. A writer that
// does wait for good is let go after kLetGoAfter, and letGo() says so, so that the test ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

// The program ignores SIGPIPE from its start; a test of one of its parts does the same while
// this lives.
class BrokenPipeIgnored {
public:
    BrokenPipeIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &before_);
    }
    ~BrokenPipeIgnored() { ::sigaction(SIGPIPE, &before_, nullptr); }
    BrokenPipeIgnored(const BrokenPipeIgnored&) = delete;
    BrokenPipeIgnored& operator=(const BrokenPipeIgnored&) = delete;

private:
    struct sigaction before_ {};
};

class PipeReader {
public:
    enum class Kind { LeavesAfter4KiB, NeverReads };
    static constexpr std::chrono::seconds kLetGoAfter{8};

    // Makes the pipe at `path`, open for reading, so that a writer's open finds a reader.
    PipeReader(const std::string& path, Kind kind)
    {
        if (::mkfifo(path.c_str(), 0600) != 0) {
            return;
        }
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        made_ = fd_ >= 0;
        if (made_) {
            thread_ = std::thread([this, kind] { kind == Kind::LeavesAfter4KiB ? takeAndLeave() : holdUnread(); });
        }
    }
    ~PipeReader()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool made() const { return made_; }
    // Whether a writer was still at it after kLetGoAfter and had to be let go.
    bool letGo() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return letGo_;
    }
    // The bytes taken.
    size_t taken() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return taken_;
    }

private:
    // Up to 4 KiB, as `head -c 4096` takes, then the read end is closed.
    void takeAndLeave()
    {
        char block[4096];
        size_t got = 0;
        const auto until = std::chrono::steady_clock::now() + kLetGoAfter;
        while (got < sizeof block && std::chrono::steady_clock::now() < until) {
            pollfd data{fd_, POLLIN, 0};
            if (::poll(&data, 1, 50) <= 0) {
                continue;
            }
            const ssize_t step = ::read(fd_, block + got, sizeof block - got);
            if (step > 0) {
                got += static_cast<size_t>(step);
            } else if (step == 0 && got > 0) {
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        taken_ = got;
        ::close(fd_);
        fd_ = -1;
    }
    void holdUnread()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, kLetGoAfter, [this] { return done_; })) {
            return;
        }
        letGo_ = true;
        lock.unlock();
        // Read until the writer closes its end, or once more that long.
        char block[65536];
        const auto until = std::chrono::steady_clock::now() + kLetGoAfter;
        while (std::chrono::steady_clock::now() < until) {
            pollfd data{fd_, POLLIN, 0};
            if (::poll(&data, 1, 50) > 0 && ::read(fd_, block, sizeof block) == 0) {
                break;
            }
        }
    }

    int fd_ = -1;
    bool made_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool letGo_ = false;
    size_t taken_ = 0;
};

// The readers a write into a pipe meets, and the reason it then fails with.
struct PipeCase {
    const char* what;
    PipeReader::Kind kind;
    const char* failure;
};
inline const PipeCase kPipeCases[] = {
    {"a reader that takes 4 KiB and leaves", PipeReader::Kind::LeavesAfter4KiB, "Broken pipe"},
    {"a reader that never reads", PipeReader::Kind::NeverReads, "Timed out"},
};

}  // namespace testsupport
