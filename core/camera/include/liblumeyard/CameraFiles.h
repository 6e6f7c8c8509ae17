// The camera's file access on a device the caller holds for the whole transfer.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>

namespace liblumeyard {

class Device;

namespace cameraFiles {

using Progress = std::function<void(float)>;

// Without a device the transfers and the delete do nothing, the sizes throw.
void download(const std::shared_ptr<Device>& device, const QString& fileName, std::ostream& output, Progress progress);
void download(const std::shared_ptr<Device>& device, const QString& fileName, const QString& hostPath,
              Progress progress);
void upload(const std::shared_ptr<Device>& device, const QString& fileName, std::istream& input, Progress progress);
void upload(const std::shared_ptr<Device>& device, const QString& fileName, const QString& hostPath, Progress progress);
void remove(const std::shared_ptr<Device>& device, const QString& fileName);
int64_t size(const std::shared_ptr<Device>& device, const QString& fileName);
int64_t maxSize(const std::shared_ptr<Device>& device, const QString& fileName);

}  // namespace cameraFiles
}  // namespace liblumeyard
