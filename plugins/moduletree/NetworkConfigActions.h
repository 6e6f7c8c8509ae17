// What the network configuration dialog's jobs do on their pool thread. Each action works
// on the values read from the form when the job started, never on a widget, and reports
// its failure to the journal (level Error, the device's serial number in the title).
#pragma once

#include <QString>
#include <memory>

namespace kestrel::core {
class DeviceDescriptor;
}

struct NetworkSetup {
    QString ipAddress;
    QString subnetMask;
    QString gateway;
    bool persistentIp = false;
    bool dhcp = false;
};

namespace networkactions {

// Each returns whether the action succeeded; a descriptor that is gone does nothing and fails.
bool forceIp(const std::weak_ptr<kestrel::core::DeviceDescriptor>& descriptor, const NetworkSetup& setup);
bool writeSettings(const std::weak_ptr<kestrel::core::DeviceDescriptor>& descriptor, const NetworkSetup& setup);
bool resetDevice(const std::weak_ptr<kestrel::core::DeviceDescriptor>& descriptor);
// No reset after a failed write: the device would restart with settings nobody stored.
bool writeSettingsAndReboot(const std::weak_ptr<kestrel::core::DeviceDescriptor>& descriptor,
                            const NetworkSetup& setup);

}  // namespace networkactions
