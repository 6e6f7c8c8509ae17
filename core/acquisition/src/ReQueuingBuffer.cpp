#include "liblumeyard/ReQueuingBuffer.h"

#include "kestrel/core/Buffer.h"
#include "kestrel/core/DataStream.h"

namespace kestrel_common {

ReQueuingBuffer::ReQueuingBuffer(std::shared_ptr<kestrel::core::Buffer> buffer, std::function<void()> releaseCallback)
    : buffer_(std::move(buffer)), releaseCallback_(std::move(releaseCallback))
{
}

ReQueuingBuffer::~ReQueuingBuffer()
{
    try {
        Requeue();
    } catch (...) {
        // Requeue has let go already; a destructor reports nothing.
    }
}

std::shared_ptr<kestrel::core::Buffer>& ReQueuingBuffer::Buffer()
{
    return buffer_;
}

void ReQueuingBuffer::Requeue()
{
    if (!buffer_) {
        return;
    }
    try {
        if (!buffer_->IsQueued()) {
            buffer_->ParentDataStream()->QueueBuffer(buffer_);
        }
    } catch (...) {
        // The engine counts the buffer as handed out until the callback runs; a stop would
        // otherwise wait for a buffer that never comes back.
        LetGo();
        throw;
    }
    LetGo();
}

void ReQueuingBuffer::LetGo() noexcept
{
    buffer_.reset();
    auto callback = std::move(releaseCallback_);
    releaseCallback_ = nullptr;
    if (callback) {
        try {
            callback();
        } catch (...) {
            // The engine's notification does not throw; a foreign one must not escape.
        }
    }
}

}  // namespace kestrel_common
