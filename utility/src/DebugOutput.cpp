/*
 * Sends debug text to one process-wide, replaceable sink, or to stderr while none is set; a single
 * mutex covers both the swap and the write.
 */
#include "crumbix/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace crumbix::debug {

namespace {

std::mutex& SinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Sink& CurrentSink()
{
    static Sink sink;
    return sink;
}

}  // namespace

Sink SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

void Write(const std::string& text) noexcept
{
    try {
        std::lock_guard<std::mutex> lock(SinkMutex());
        if (CurrentSink()) {
            // The sink runs with the mutex held, so it must not call Write or SetSink itself.
            CurrentSink()(text);
        } else {
            std::fputs(text.c_str(), stderr);
        }
    } catch (...) {
        // Debug output is best effort; a failure is not reported.
    }
}

}  // namespace crumbix::debug
