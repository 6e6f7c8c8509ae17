/*
 * Transfers, deletes and measures files stored on a camera, each call opening a DeviceFile on the
 * remote node map and letting it go at its end. Without a device or that node map, transfers and
 * deletion do nothing, while the size queries throw.
 */
#include "liblumeyard/CameraFiles.h"

#include <stdexcept>

#include "crumbix/ReadFile.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceFile.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/NodeMap.h"

namespace liblumeyard::cameraFiles {

namespace {

// The file on the device's remote node map; the file holds the device until it closes.
std::unique_ptr<kestrel_common::DeviceFile> open(const std::shared_ptr<Device>& device, const QString& fileName)
{
    // Each step may be null on a device that is not fully open, so they are tested from the
    // outside in before any is used.
    if (!device || !device->nodeMaps() || !device->nodeMaps()->remoteDeviceNodeMap()) {
        return nullptr;
    }
    return std::make_unique<kestrel_common::DeviceFile>(device->nodeMaps()->remoteDeviceNodeMap()->nodeMap(),
                                                        fileName.toStdString(), device);
}

// A size has no value to spare for "no device", so absence becomes an exception here and callers
// may use the result unchecked.
std::unique_ptr<kestrel_common::DeviceFile> openForSize(const std::shared_ptr<Device>& device, const QString& fileName)
{
    auto file = open(device, fileName);
    if (!file) {
        throw std::runtime_error("Internal state is corrupted!");
    }
    return file;
}

}  // namespace

void download(const std::shared_ptr<Device>& device, const QString& fileName, std::ostream& output, Progress progress,
              const std::atomic<bool>* cancel)
{
    // With no file the output stream stays untouched, and the caller gets no sign of it beyond
    // that.
    if (auto file = open(device, fileName)) {
        file->Read(output, progress, cancel);
    }
}

void download(const std::shared_ptr<Device>& device, const QString& fileName, const QString& hostPath,
              Progress progress, const std::atomic<bool>* cancel)
{
    if (auto file = open(device, fileName)) {
        file->Read(hostPath.toStdString(), progress, cancel);
    }
}

void upload(const std::shared_ptr<Device>& device, const QString& fileName, std::istream& input, Progress progress,
            const std::atomic<bool>* cancel)
{
    if (auto file = open(device, fileName)) {
        file->Write(input, progress, cancel);
    }
}

void upload(const std::shared_ptr<Device>& device, const QString& fileName, const QString& hostPath, Progress progress,
            const std::atomic<bool>* cancel)
{
    // Refused before anything reaches the camera when it is no file to send.
    const auto source = kestrel_common::OpenUploadSource(hostPath.toStdString());
    // The source was opened first, so a bad host path is refused even when there is no device. It
    // stays in scope until Write() has finished with its stream.
    if (auto file = open(device, fileName)) {
        file->Write(source->stream(), progress, cancel);
    }
}

void remove(const std::shared_ptr<Device>& device, const QString& fileName)
{
    if (auto file = open(device, fileName)) {
        file->Delete();
    }
}

int64_t size(const std::shared_ptr<Device>& device, const QString& fileName)
{
    // The temporary file lives to the end of this expression, so it is let go only after its size
    // has been read.
    return openForSize(device, fileName)->Size();
}

int64_t maxSize(const std::shared_ptr<Device>& device, const QString& fileName)
{
    return openForSize(device, fileName)->MaxSize();
}

}  // namespace liblumeyard::cameraFiles
