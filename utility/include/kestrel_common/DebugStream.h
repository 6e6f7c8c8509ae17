#pragma once

namespace kestrel_common {

// A trace stream bound to one module's channel. What is written into it is
// dropped when the statement ends: it produces no output and never fails.
class DebugStream {
public:
    explicit DebugStream(const char* channel) noexcept : channel_(channel) {}

    DebugStream(const DebugStream&) = delete;
    DebugStream& operator=(const DebugStream&) = delete;

    template <typename T>
    DebugStream& operator<<(const T&) noexcept
    {
        return *this;
    }

    const char* Channel() const noexcept { return channel_; }

private:
    const char* channel_;
};

}  // namespace kestrel_common
