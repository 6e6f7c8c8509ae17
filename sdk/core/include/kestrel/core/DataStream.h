// One data stream of an opened device: announces, queues and revokes buffers, starts and
// stops acquisition and hands out the buffers the SDK filled.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kestrel/core/Module.h"
#include "kestrel/kestrel.h"

namespace kestrel::core {

class Buffer;
class Device;

class DataStream : public EventSupportingModule, public std::enable_shared_from_this<DataStream> {
public:
    // Stops, flushes and revokes what is left, then releases the handle; never throws.
    ~DataStream() override;

    std::string Key() const;
    // "Pointer has expired!" once the device is gone.
    std::shared_ptr<Device> ParentDevice() const;

    // The SDK allocates the memory; user pointer may be null.
    std::shared_ptr<Buffer> AllocAndAnnounceBuffer(uint64_t size, void* userPointer);
    void QueueBuffer(const std::shared_ptr<Buffer>& buffer);
    // A failed revoke leaves the buffer announced.
    void RevokeBuffer(const std::shared_ptr<Buffer>& buffer);
    // Stops at the first failure; the rest stay announced.
    void RevokeAllBuffers();
    // A copy, in the order of announcement.
    std::vector<std::shared_ptr<Buffer>> AnnouncedBuffers() const;

    // The very object the announcement returned. KESTREL_INFINITE waits without limit;
    // AbortedException once killed or stopped.
    std::shared_ptr<Buffer> WaitForFinishedBuffer(uint64_t timeoutMs);
    // Ends the running wait, or the next one when none runs.
    void KillWait();

    void StartAcquisition(int32_t startMode, uint64_t frameCount);
    void StopAcquisition(int32_t stopMode);
    void Flush(int32_t flushMode);
    bool IsGrabbing();
    uint64_t NumUnderrun();

    KESTREL_MODULE ModuleHandle() override;
    KESTREL_EVENT_SUPPORTING_MODULE EventSupportingModuleHandle() override;

protected:
    // On a failing key query the handle stays with the caller.
    DataStream(KESTREL_DATA_STREAM handle, std::weak_ptr<Device> parent);

private:
    void Forget(const std::shared_ptr<Buffer>& buffer);

    KESTREL_DATA_STREAM handle_;
    std::weak_ptr<Device> parent_;
    std::vector<std::shared_ptr<Buffer>> announced_;
    std::unordered_map<KESTREL_BUFFER, std::shared_ptr<Buffer>> byHandle_;
    mutable std::mutex buffersMutex_;
    std::string key_;
};

}  // namespace kestrel::core
