/*
 * Runs acquisition on an opened stream and maps the library's buffer handles to Buffer objects.
 * Announcing a buffer enters it in a list, which keeps the order, and in a map by handle, which
 * WaitForFinishedBuffer uses to name a delivered frame; buffersMutex_ guards both. The stream owns
 * its buffers through shared pointers and they point back weakly, so there is no ownership cycle.
 * Revoking undoes the entries, and the destructor stops, flushes and revokes before it closes the
 * handle.
 */
#include "kestrel/core/DataStream.h"

#include <algorithm>
#include <stdexcept>

#include "ClassCreator.h"
#include "NullBuffer.h"
#include "ParentLink.h"
#include "Text.h"
#include "kestrel/core/Buffer.h"
#include "kestrel/core/CallAndCheckReturnCode.h"
#include "kestrel/core/Device.h"

namespace kestrel::core {

// If reading the key throws, the destructor does not run and the handle stays open; OpenDataStream
// closes it in that case. key_ is read through handle_, so handle_ has to be declared before it.
DataStream::DataStream(KESTREL_DATA_STREAM handle, std::weak_ptr<Device> parent)
    : handle_(handle), parent_(std::move(parent)), key_(detail::ReadText(&KESTREL_DataStream_GetKey, handle_))
{
}

// The order matters: a running acquisition is stopped first, then the queues are discarded, and
// only then are the buffers revoked. A step that throws skips the rest of the try block but not
// the release of the handle. An exception leaving a destructor would end the program.
DataStream::~DataStream()
{
    try {
        if (IsGrabbing()) {
            StopAcquisition(KESTREL_ACQUISITION_STOP_MODE_DEFAULT);
        }
        Flush(KESTREL_FLUSH_MODE_ALL_DISCARD);
        RevokeAllBuffers();
    } catch (...) {
        // The handle is released all the same; a destructor has no one to tell.
    }
    KESTREL_DataStream_Destruct(handle_);
}

std::string DataStream::Key() const
{
    return key_;
}

std::shared_ptr<Device> DataStream::ParentDevice() const
{
    return detail::LockParent(parent_);
}

// The buffer exists in the library before it has an object here, so every later failure has to
// undo both sides. The lock taken in the try block is already released when the catch block locks
// the same mutex.
std::shared_ptr<Buffer> DataStream::AllocAndAnnounceBuffer(uint64_t size, void* userPointer)
{
    KESTREL_BUFFER handle = nullptr;
    CallAndCheckReturnCode(
        [&] { return KESTREL_DataStream_AllocAndAnnounceBuffer(handle_, size, userPointer, &handle); });
    try {
        auto buffer = Create<Buffer>(handle, std::weak_ptr<DataStream>(shared_from_this()));
        std::lock_guard<std::mutex> lock(buffersMutex_);
        announced_.push_back(buffer);
        byHandle_.emplace(handle, buffer);
        return buffer;
    } catch (...) {
        // Without its object the buffer could never be revoked, and a frame delivered into
        // it would be one the stream cannot name.
        std::lock_guard<std::mutex> lock(buffersMutex_);
        const auto found = std::find_if(announced_.begin(), announced_.end(),
                                        [&](const auto& buffer) { return buffer->BufferHandle() == handle; });
        if (found != announced_.end()) {
            announced_.erase(found);
        }
        byHandle_.erase(handle);
        KESTREL_DataStream_RevokeBuffer(handle_, handle);
        throw;
    }
}

void DataStream::QueueBuffer(const std::shared_ptr<Buffer>& buffer)
{
    detail::RefuseNullBuffer(buffer);
    CallAndCheckReturnCode([&] { return KESTREL_DataStream_QueueBuffer(handle_, buffer->BufferHandle()); });
}

// The library goes first: if it refuses, the exception leaves both containers untouched and the
// buffer can still be found by its handle.
void DataStream::RevokeBuffer(const std::shared_ptr<Buffer>& buffer)
{
    detail::RefuseNullBuffer(buffer);
    CallAndCheckReturnCode([&] { return KESTREL_DataStream_RevokeBuffer(handle_, buffer->BufferHandle()); });
    Forget(buffer);
}

void DataStream::Forget(const std::shared_ptr<Buffer>& buffer)
{
    {
        std::lock_guard<std::mutex> lock(buffersMutex_);
        const auto found = std::find(announced_.begin(), announced_.end(), buffer);
        if (found != announced_.end()) {
            announced_.erase(found);
        }
        byHandle_.erase(buffer->BufferHandle());
    }
    // Called after buffersMutex_ is released, so the stream's mutex and the buffer's own are not
    // held together.
    buffer->DetachFromStream();
}

void DataStream::RevokeAllBuffers()
{
    // Loops over a copy, because RevokeBuffer erases from announced_ and would invalidate the
    // iterators of a loop over the member. If one revoke throws, the buffers after it stay
    // announced.
    for (const auto& buffer : AnnouncedBuffers()) {
        RevokeBuffer(buffer);
    }
}

std::vector<std::shared_ptr<Buffer>> DataStream::AnnouncedBuffers() const
{
    std::lock_guard<std::mutex> lock(buffersMutex_);
    return announced_;
}

std::shared_ptr<Buffer> DataStream::WaitForFinishedBuffer(uint64_t timeoutMs)
{
    KESTREL_BUFFER handle = nullptr;
    // Waits without the mutex, so other threads can announce, revoke or call KillWait meanwhile. A
    // failed wait throws here, before the handle is looked up.
    CallAndCheckReturnCode([&] { return KESTREL_DataStream_WaitForFinishedBuffer(handle_, timeoutMs, &handle); });
    std::lock_guard<std::mutex> lock(buffersMutex_);
    const auto found = byHandle_.find(handle);
    if (found == byHandle_.end()) {
        throw std::out_of_range("invalid unordered_map<K, T> key");
    }
    return found->second;
}

void DataStream::KillWait()
{
    CallAndCheckReturnCode([&] { return KESTREL_DataStream_KillWait(handle_); });
}

void DataStream::StartAcquisition(int32_t startMode, uint64_t frameCount)
{
    CallAndCheckReturnCode([&] { return KESTREL_DataStream_StartAcquisition(handle_, startMode, frameCount); });
}

void DataStream::StopAcquisition(int32_t stopMode)
{
    CallAndCheckReturnCode([&] { return KESTREL_DataStream_StopAcquisition(handle_, stopMode); });
}

void DataStream::Flush(int32_t flushMode)
{
    CallAndCheckReturnCode([&] { return KESTREL_DataStream_Flush(handle_, flushMode); });
}

bool DataStream::IsGrabbing()
{
    return detail::ReadValue(&KESTREL_DataStream_IsGrabbing, handle_) > 0;
}

uint64_t DataStream::NumUnderrun()
{
    return detail::ReadValue(&KESTREL_DataStream_GetNumUnderrun, handle_);
}

KESTREL_MODULE DataStream::ModuleHandle()
{
    return detail::ReadValue(&KESTREL_DataStream_ToModule, handle_);
}

KESTREL_EVENT_SUPPORTING_MODULE DataStream::EventSupportingModuleHandle()
{
    return detail::ReadValue(&KESTREL_DataStream_ToEventSupportingModule, handle_);
}

// Opens the stream first and locks openedMutex_ only to record it, so the library call runs
// outside the lock. Opening again replaces the recorded stream with the newer one.
std::shared_ptr<DataStream> DataStreamDescriptor::OpenDataStream()
{
    KESTREL_DATA_STREAM handle = nullptr;
    CallAndCheckReturnCode([&] { return KESTREL_DataStreamDescriptor_OpenDataStream(handle_, &handle); });
    std::shared_ptr<DataStream> stream;
    try {
        stream = Create<DataStream>(handle, parent_);
    } catch (...) {
        // No object owns the opened stream: close it again.
        KESTREL_DataStream_Destruct(handle);
        throw;
    }
    std::lock_guard<std::mutex> lock(openedMutex_);
    opened_ = stream;
    return stream;
}

}  // namespace kestrel::core
