/*
 * Wraps one announced buffer of a data stream and the chunks found in it. The plain getters ask
 * the C library anew on each call and keep nothing, so two calls may give different answers as the
 * buffer is filled. A Buffer refers to its stream weakly and does not release its handle; revoking
 * is done by DataStream, which then calls DetachFromStream. A BufferChunk, in contrast, owns its
 * handle and releases it on destruction.
 */
#include "kestrel/core/Buffer.h"

#include "ClassCreator.h"
#include "ParentLink.h"
#include "Text.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/DataStream.h"

namespace kestrel::core {

Buffer::Buffer(KESTREL_BUFFER handle, std::weak_ptr<DataStream> parent) : handle_(handle), parent_(std::move(parent)) {}

Buffer::~Buffer() = default;

bool Buffer::HasImage()
{
    return detail::ReadValue(&KESTREL_Buffer_HasImage, handle_) > 0;
}

bool Buffer::HasChunks()
{
    return detail::ReadValue(&KESTREL_Buffer_HasChunks, handle_) > 0;
}

bool Buffer::IsIncomplete()
{
    return detail::ReadValue(&KESTREL_Buffer_IsIncomplete, handle_) > 0;
}

bool Buffer::IsQueued()
{
    return detail::ReadValue(&KESTREL_Buffer_IsQueued, handle_) > 0;
}

uint64_t Buffer::FrameID()
{
    return detail::ReadValue(&KESTREL_Buffer_GetFrameID, handle_);
}

uint64_t Buffer::Width()
{
    return detail::ReadValue(&KESTREL_Buffer_GetWidth, handle_);
}

uint64_t Buffer::Height()
{
    return detail::ReadValue(&KESTREL_Buffer_GetHeight, handle_);
}

uint64_t Buffer::PixelFormat()
{
    return detail::ReadValue(&KESTREL_Buffer_GetPixelFormat, handle_);
}

void* Buffer::BasePtr()
{
    return detail::ReadValue(&KESTREL_Buffer_GetBasePtr, handle_);
}

uint64_t Buffer::ImageOffset()
{
    return detail::ReadValue(&KESTREL_Buffer_GetImageOffset, handle_);
}

uint64_t Buffer::Size()
{
    return detail::ReadValue(&KESTREL_Buffer_GetSize, handle_);
}

int32_t Buffer::PayloadType()
{
    return detail::ReadValue(&KESTREL_Buffer_GetPayloadType, handle_);
}

// Two-step query: a null data pointer asks for the size alone, then the second call fills a vector
// of that size. If the first reports 8 bytes, the result holds 8 bytes.
std::pair<int32_t, std::vector<uint8_t>> Buffer::Info(int32_t command)
{
    int32_t type = 0;
    size_t size = 0;
    CallAndCheckReturnCode([&] { return KESTREL_Buffer_GetInfo(handle_, command, &type, nullptr, &size); });
    std::vector<uint8_t> data(size, 0);
    // Asked again even for 0 bytes: the SDK answers the data type with the data.
    CallAndCheckReturnCode([&] { return KESTREL_Buffer_GetInfo(handle_, command, &type, data.data(), &size); });
    return {type, std::move(data)};
}

// UpdateChunks has to come before the count and the handles are read, since both describe the
// chunks it found. Each call returns new objects with handles of their own.
std::vector<std::shared_ptr<BufferChunk>> Buffer::Chunks()
{
    CallAndCheckReturnCode([&] { return KESTREL_Buffer_UpdateChunks(handle_); });
    const uint64_t count = detail::ReadValue(&KESTREL_Buffer_GetNumChunks, handle_);
    const std::weak_ptr<Buffer> self = shared_from_this();
    std::vector<std::shared_ptr<BufferChunk>> chunks;
    // The reserved room also guards ownership: push_back never reallocates, so only Create can
    // throw. Otherwise a finished BufferChunk could release its handle and the catch block would
    // release it again.
    chunks.reserve(static_cast<size_t>(count));
    for (uint64_t index = 0; index < count; ++index) {
        KESTREL_BUFFER_CHUNK chunk = nullptr;
        CallAndCheckReturnCode([&] { return KESTREL_Buffer_GetChunk(handle_, index, &chunk); });
        try {
            chunks.push_back(Create<BufferChunk>(chunk, self));
        } catch (...) {
            KESTREL_BufferChunk_Destruct(chunk);
            throw;
        }
    }
    return chunks;
}

// Copies the weak pointer under the mutex and resolves it afterwards, so that LockParent runs
// without holding parentMutex_ while DetachFromStream may be clearing the link on another thread.
std::shared_ptr<DataStream> Buffer::ParentDataStream() const
{
    std::weak_ptr<DataStream> parent;
    {
        std::lock_guard<std::mutex> lock(parentMutex_);
        parent = parent_;
    }
    return detail::LockParent(parent);
}

void Buffer::DetachFromStream()
{
    std::lock_guard<std::mutex> lock(parentMutex_);
    parent_.reset();
}

KESTREL_MODULE Buffer::ModuleHandle()
{
    return detail::ReadValue(&KESTREL_Buffer_ToModule, handle_);
}

KESTREL_EVENT_SUPPORTING_MODULE Buffer::EventSupportingModuleHandle()
{
    return detail::ReadValue(&KESTREL_Buffer_ToEventSupportingModule, handle_);
}

BufferChunk::BufferChunk(KESTREL_BUFFER_CHUNK handle, std::weak_ptr<Buffer> parent)
    : handle_(handle), parent_(std::move(parent))
{
}

BufferChunk::~BufferChunk()
{
    KESTREL_BufferChunk_Destruct(handle_);
}

uint64_t BufferChunk::ID()
{
    return detail::ReadValue(&KESTREL_BufferChunk_GetID, handle_);
}

void* BufferChunk::BasePtr()
{
    return detail::ReadValue(&KESTREL_BufferChunk_GetBasePtr, handle_);
}

uint64_t BufferChunk::Size()
{
    return detail::ReadValue(&KESTREL_BufferChunk_GetSize, handle_);
}

}  // namespace kestrel::core
