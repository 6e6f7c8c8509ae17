// Makes the node-map wrappers of one device, and reports the maker's debug description
// files found beside its producer library: they cannot be loaded, so the user learns why
// the normal node map is used instead.
#pragma once

#include <memory>
#include <string>

namespace kestrel::core {
class DataStream;
class Device;
class Interface;
class Module;
class RemoteDevice;
class System;
}  // namespace kestrel::core

namespace liblumeyard {

class NodeMap;

class NodeMapCreator {
public:
    // Looks for the debug files only when the device's vendor is the maker.
    explicit NodeMapCreator(const std::shared_ptr<kestrel::core::Device>& device);

    // Each returns a new wrapper of the module's first node map, not yet polling. A
    // non-empty description-file path is never loaded; it only silences the report.
    std::shared_ptr<NodeMap> createSystemNodeMap(const std::shared_ptr<kestrel::core::System>& system,
                                                 const std::string& descriptionFile) const;
    std::shared_ptr<NodeMap> createInterfaceNodeMap(const std::shared_ptr<kestrel::core::Interface>& interface,
                                                    const std::string& descriptionFile) const;
    std::shared_ptr<NodeMap> createDeviceNodeMap(const std::shared_ptr<kestrel::core::Device>& device,
                                                 const std::string& descriptionFile) const;
    std::shared_ptr<NodeMap> createDataStreamNodeMap(const std::shared_ptr<kestrel::core::DataStream>& dataStream,
                                                     const std::string& descriptionFile) const;
    std::shared_ptr<NodeMap> createRemoteDeviceNodeMap(const std::shared_ptr<kestrel::core::RemoteDevice>& remoteDevice,
                                                       const std::string& descriptionFile) const;

    const std::string& logTitle() const { return logTitle_; }

private:
    std::shared_ptr<NodeMap> create(kestrel::core::Module& module, const char* moduleWord, const std::string& debugFile,
                                    const std::string& descriptionFile) const;

    std::string logTitle_;
    std::string systemDebugFile_;
    std::string interfaceDebugFile_;
    std::string deviceDebugFile_;
    std::string dataStreamDebugFile_;
    std::string remoteDeviceDebugFile_;
};

}  // namespace liblumeyard
