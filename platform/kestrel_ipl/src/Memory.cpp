#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <new>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Internal.h"

namespace kestrel_ipl {
namespace {

using Clock = std::chrono::steady_clock;

// Frames of a stream come back within a frame time and are taken again at once; a buffer
// left idle this long belongs to a stream that has ended, and its memory goes back, so that a
// program whose cameras have all closed does not keep them for its life.
constexpr auto kIdleRelease = std::chrono::seconds(1);

// Frame buffers are mapped on their own rather than taken from the allocator's arenas: the
// arena of whichever thread frees a frame keeps up to tens of megabytes at its end, which no
// trim reaches, and a program that streams and closes many cameras spreads its frames over many
// arenas. Under AddressSanitizer they stay on the heap, whose bounds it checks to the byte.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kMappedFrom = std::numeric_limits<std::size_t>::max();
#else
constexpr std::size_t kMappedFrom = std::size_t(256) << 10;
#endif

std::uint8_t* Allocate(std::size_t size)
{
    if (size < kMappedFrom) {
        return new std::uint8_t[size];  // default-initialised: not zeroed
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<std::uint8_t*>(data);
}

void Free(std::uint8_t* data, std::size_t size) noexcept
{
    if (size < kMappedFrom) {
        delete[] data;
    } else {
        munmap(data, size);
    }
}

class BufferPool {
public:
    static BufferPool& Instance()
    {
        // Never destroyed: images may be released from static destructors of callers, and the
        // releasing thread, which never ends, may still wait on it at exit.
        static BufferPool* pool = new BufferPool;
        return *pool;
    }

    std::uint8_t* Take(std::size_t size)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = idle_.find(size);
            if (it != idle_.end()) {
                std::uint8_t* data = it->second.data;
                idle_.erase(it);
                idleBytes_ -= size;
                return data;
            }
        }
        return Allocate(size);
    }

    void Give(std::uint8_t* data, std::size_t size) noexcept
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (idleBytes_ + size <= kMaxIdleBytes && idle_.count(size) < kMaxIdlePerSize && StartReleasing()) {
                try {
                    // Only an empty pool has the releasing thread waiting without a limit.
                    const bool first = idle_.empty();
                    idle_.emplace(size, Idle{data, Clock::now()});
                    idleBytes_ += size;
                    if (first) {
                        wake_.notify_one();
                    }
                    return;
                } catch (...) {
                    // fall through and free it
                }
            }
        }
        Free(data, size);
    }

private:
    struct Idle {
        std::uint8_t* data;
        Clock::time_point since;
    };

    // Keeps buffers only while a thread is there to hand them back; without one they are freed.
    bool StartReleasing() noexcept
    {
        if (!releasing_) {
            try {
                std::thread([this] { ReleaseIdle(); }).detach();
                releasing_ = true;
            } catch (...) {
                return false;
            }
        }
        return true;
    }

    // Waits for the oldest idle buffer to reach its limit, or for the first buffer to come.
    [[noreturn]] void ReleaseIdle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (idle_.empty()) {
                wake_.wait(lock);
                continue;
            }
            Clock::time_point oldest = Clock::time_point::max();
            for (const auto& entry : idle_) {
                oldest = std::min(oldest, entry.second.since);
            }
            if (wake_.wait_until(lock, oldest + kIdleRelease) == std::cv_status::no_timeout) {
                continue;
            }
            std::vector<std::pair<std::uint8_t*, std::size_t>> expired = TakeExpired(Clock::now() - kIdleRelease);
            lock.unlock();
            for (const auto& [data, size] : expired) {
                Free(data, size);
            }
            lock.lock();
        }
    }

    std::vector<std::pair<std::uint8_t*, std::size_t>> TakeExpired(Clock::time_point before)
    {
        std::vector<std::pair<std::uint8_t*, std::size_t>> expired;
        for (auto it = idle_.begin(); it != idle_.end();) {
            if (it->second.since <= before) {
                expired.emplace_back(it->second.data, it->first);
                idleBytes_ -= it->first;
                it = idle_.erase(it);
            } else {
                ++it;
            }
        }
        return expired;
    }

    static constexpr std::size_t kMaxIdleBytes = std::size_t(512) << 20;
    static constexpr std::size_t kMaxIdlePerSize = 16;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_multimap<std::size_t, Idle> idle_;
    std::size_t idleBytes_ = 0;
    bool releasing_ = false;
};

}  // namespace

PooledBuffer::PooledBuffer(std::size_t size) : data_(size ? BufferPool::Instance().Take(size) : nullptr), size_(size) {}

PooledBuffer::PooledBuffer(PooledBuffer&& other) noexcept : data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept
{
    if (this != &other) {
        Release();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

PooledBuffer::~PooledBuffer()
{
    Release();
}

void PooledBuffer::Release() noexcept
{
    if (data_) {
        BufferPool::Instance().Give(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }
}

std::uint8_t* Scratch(unsigned slot, std::size_t size)
{
    struct Slot {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t capacity = 0;
    };
    thread_local Slot slots[3];
    Slot& s = slots[slot];
    if (s.capacity < size) {
        s.data.reset();
        s.capacity = 0;
        s.data.reset(new std::uint8_t[size]);
        s.capacity = size;
    }
    return s.data.get();
}

}  // namespace kestrel_ipl
