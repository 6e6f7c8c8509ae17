// One buffer announced on a data stream, and the chunks of its chunk data. Every query
// asks the SDK anew; nothing is cached.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "kestrel/core/Module.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class BufferChunk;
class DataStream;

class Buffer : public EventSupportingModule, public std::enable_shared_from_this<Buffer> {
public:
    // Makes no SDK call: revoking through the stream releases the buffer.
    ~Buffer() override;

    bool HasImage();
    bool HasChunks();
    bool IsIncomplete();
    bool IsQueued();
    uint64_t FrameID();
    uint64_t Width();
    uint64_t Height();
    // The pixel-format code is in the low 32 bits.
    uint64_t PixelFormat();
    void* BasePtr();
    uint64_t ImageOffset();
    uint64_t Size();
    int32_t PayloadType();
    // The data type and the bytes of one buffer information, as the SDK answers them.
    std::pair<int32_t, std::vector<uint8_t>> Info(int32_t command);
    // Parses the chunk data anew; new chunk objects on every call.
    std::vector<std::shared_ptr<BufferChunk>> Chunks();

    // "Pointer has expired!" once the stream revoked the buffer or is gone.
    std::shared_ptr<DataStream> ParentDataStream() const;

    KESTREL_BUFFER BufferHandle() const { return handle_; }

    KESTREL_MODULE ModuleHandle() override;
    KESTREL_EVENT_SUPPORTING_MODULE EventSupportingModuleHandle() override;

protected:
    Buffer(KESTREL_BUFFER handle, std::weak_ptr<DataStream> parent);

private:
    friend class DataStream;
    void DetachFromStream();

    KESTREL_BUFFER handle_;
    // Revoking clears the link while other threads may read it.
    mutable std::mutex parentMutex_;
    std::weak_ptr<DataStream> parent_;
};

class BufferChunk {
public:
    ~BufferChunk();
    BufferChunk(const BufferChunk&) = delete;
    BufferChunk& operator=(const BufferChunk&) = delete;

    uint64_t ID();
    void* BasePtr();
    uint64_t Size();

protected:
    BufferChunk(KESTREL_BUFFER_CHUNK handle, std::weak_ptr<Buffer> parent);

private:
    KESTREL_BUFFER_CHUNK handle_;
    std::weak_ptr<Buffer> parent_;
};

}  // namespace kestrel::core
