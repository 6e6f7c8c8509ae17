// The camera's file access on a device the caller holds for the whole transfer.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>

namespace liblumeyard {

class Device;

namespace cameraFiles {

using Progress = std::function<void(float)>;

// Without a device the transfers and the delete do nothing, the sizes throw. A transfer
// given `cancel` stops before its next chunk once that is set, with
// kestrel_common::TransferCancelled.
void download(const std::shared_ptr<Device>& device, const QString& fileName, std::ostream& output, Progress progress,
              const std::atomic<bool>* cancel = nullptr);
void download(const std::shared_ptr<Device>& device, const QString& fileName, const QString& hostPath,
              Progress progress, const std::atomic<bool>* cancel = nullptr);
void upload(const std::shared_ptr<Device>& device, const QString& fileName, std::istream& input, Progress progress,
            const std::atomic<bool>* cancel = nullptr);
void upload(const std::shared_ptr<Device>& device, const QString& fileName, const QString& hostPath, Progress progress,
            const std::atomic<bool>* cancel = nullptr);
void remove(const std::shared_ptr<Device>& device, const QString& fileName);
int64_t size(const std::shared_ptr<Device>& device, const QString& fileName);
int64_t maxSize(const std::shared_ptr<Device>& device, const QString& fileName);

}  // namespace cameraFiles
}  // namespace liblumeyard
