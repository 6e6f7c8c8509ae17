// A delivered camera buffer that puts itself back into its data stream when its holder
// lets go of it.
#pragma once

#include <functional>
#include <memory>

#include <QMetaType>

namespace kestrel::core {
class Buffer;
}

namespace kestrel_common {

class ReQueuingBuffer {
public:
    ReQueuingBuffer(std::shared_ptr<kestrel::core::Buffer> buffer, std::function<void()> releaseCallback);
    // Requeues; never throws.
    ~ReQueuingBuffer();
    ReQueuingBuffer(const ReQueuingBuffer&) = delete;
    ReQueuingBuffer& operator=(const ReQueuingBuffer&) = delete;

    // Empty once released.
    std::shared_ptr<kestrel::core::Buffer>& Buffer();

    // Queues the buffer on its stream unless it is queued already. The wrapper lets go of
    // the buffer and runs the release callback exactly once, also when queueing throws;
    // the exception then reaches the caller.
    void Requeue();

private:
    void LetGo() noexcept;

    std::shared_ptr<kestrel::core::Buffer> buffer_;
    std::function<void()> releaseCallback_;
};

}  // namespace kestrel_common

Q_DECLARE_METATYPE(std::shared_ptr<kestrel_common::ReQueuingBuffer>)
