/*
 * Wraps the first node map of a system, interface, device, stream or remote device in a NodeMap
 * and gives it a polling title. The constructor works out the log title and looks for debug files
 * beside the producer's CTI file; the public methods pass the module, its word and its file path
 * on to create(). The returned maps are not polled yet: the caller starts that.
 */
#include "liblumeyard/NodeMapCreator.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "crumbix/log/Journal.h"
#include "kestrel/core/DataStream.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Interface.h"
#include "kestrel/core/System.h"
#include "liblumeyard/DeviceSerialNumber.h"
#include "liblumeyard/NodeMap.h"

namespace liblumeyard {

namespace {

// Only the maker's own producers ship these debug files.
constexpr const char* kMakerVendor = "Quovera";

// An empty result means that the file is missing, which create() reads as nothing to report.
std::string existingFile(const QDir& directory, const char* name)
{
    const QString path = directory.absoluteFilePath(QString::fromLatin1(name));
    return QFileInfo::exists(path) ? path.toStdString() : std::string();
}

}  // namespace

NodeMapCreator::NodeMapCreator(const std::shared_ptr<kestrel::core::Device>& device)
    : logTitle_("[" + deviceSerialNumberOrNa(device) + "]")
{
    // For other vendors the paths stay empty, so create() logs no error for them. The device must
    // not be null here, although the title helper accepts that.
    if (device->VendorName() != kMakerVendor) {
        return;
    }
    const auto system = device->ParentInterface()->ParentSystem();
    // For a CTI file /opt/gen/a.cti the directory is /opt/gen, and the first file looked for is
    // /opt/gen/tl_system_dbg.xml.
    const QDir directory = QFileInfo(QString::fromStdString(system->CTIFullPath())).absoluteDir();
    systemDebugFile_ = existingFile(directory, "tl_system_dbg.xml");
    interfaceDebugFile_ = existingFile(directory, "tl_interface_dbg.xml");
    deviceDebugFile_ = existingFile(directory, "tl_device_dbg.xml");
    dataStreamDebugFile_ = existingFile(directory, "tl_datastream_dbg.xml");
    remoteDeviceDebugFile_ = existingFile(directory, "tl_remotedevice_dbg.xml");
}

std::shared_ptr<NodeMap> NodeMapCreator::createSystemNodeMap(const std::shared_ptr<kestrel::core::System>& system,
                                                             const std::string& descriptionFile) const
{
    return create(*system, "system", systemDebugFile_, descriptionFile);
}

std::shared_ptr<NodeMap> NodeMapCreator::createInterfaceNodeMap(
    const std::shared_ptr<kestrel::core::Interface>& interface, const std::string& descriptionFile) const
{
    return create(*interface, "interface", interfaceDebugFile_, descriptionFile);
}

std::shared_ptr<NodeMap> NodeMapCreator::createDeviceNodeMap(const std::shared_ptr<kestrel::core::Device>& device,
                                                             const std::string& descriptionFile) const
{
    return create(*device, "device", deviceDebugFile_, descriptionFile);
}

std::shared_ptr<NodeMap> NodeMapCreator::createDataStreamNodeMap(
    const std::shared_ptr<kestrel::core::DataStream>& dataStream, const std::string& descriptionFile) const
{
    return create(*dataStream, "stream", dataStreamDebugFile_, descriptionFile);
}

std::shared_ptr<NodeMap> NodeMapCreator::createRemoteDeviceNodeMap(
    const std::shared_ptr<kestrel::core::RemoteDevice>& remoteDevice, const std::string& descriptionFile) const
{
    return create(*remoteDevice, "remote device", remoteDeviceDebugFile_, descriptionFile);
}

std::shared_ptr<NodeMap> NodeMapCreator::create(kestrel::core::Module& module, const char* moduleWord,
                                                const std::string& debugFile, const std::string& descriptionFile) const
{
    // The message is all that comes of a debug file: the node map below is still the module's own.
    if (descriptionFile.empty() && !debugFile.empty()) {
        crumbix::log::Journal::Instance().Log(
            std::string("Loading custom ") + moduleWord + " xml file: " + debugFile + " no possible with qvr_kestrel",
            logTitle_ + " Can't load custom xml", "", "", crumbix::log::Level::Error, 0);
    }
    const auto nodeMaps = module.NodeMaps();
    if (nodeMaps.empty()) {
        // front() on an empty list would be undefined behaviour, so a module without maps ends in
        // an exception for the caller.
        throw std::runtime_error(logTitle_ + " No NodeMap found.");
    }
    auto nodeMap = std::make_shared<NodeMap>(nodeMaps.front());
    // With the title "[123]" and the word "stream", failed polls are logged under "[123] stream".
    nodeMap->setPollingTitle(logTitle_ + " " + moduleWord);
    return nodeMap;
}

}  // namespace liblumeyard
