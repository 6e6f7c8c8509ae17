/*
 * Carries out the three changes to a GigE device's network setup: forcing an address, storing
 * settings and resetting. All go through run(), which locks the weak descriptor, builds a selector
 * and turns an exception into a journal entry and false. No state is kept between calls, so each
 * action finds its device anew.
 */
#include "NetworkConfigActions.h"

#include <exception>
#include <functional>

#include "crumbix/log/Journal.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Interface.h"
#include "liblumeyard/DeviceSerialNumber.h"
#include "libtarn/GEVDeviceSelector.h"
#include "libtarn/Output.h"

namespace networkactions {

namespace {

using Descriptor = std::shared_ptr<kestrel::core::DeviceDescriptor>;

// Called only inside an action, so a std::exception thrown for unusable text ends in run() as a
// failed action.
libtarn::backend::IPv4Address toAddress(const QString& text)
{
    return libtarn::backend::StringToIPv4(text.toStdString());
}

// Runs the action with a selector over the device's own system; a failure goes to the journal.
bool run(const std::weak_ptr<kestrel::core::DeviceDescriptor>& weak,
         const std::function<void(libtarn::backend::GEVDeviceSelector&, const Descriptor&)>& action)
{
    // The strong pointer keeps the descriptor alive until the action has ended, even if a rescan
    // drops it from the device list.
    const Descriptor descriptor = weak.lock();
    if (!descriptor)
        return false;
    // Read first: a device that has just been forced or reset no longer answers.
    const std::string title = "[" + liblumeyard::serialNumberOrNa(descriptor) + "]";
    try {
        DummyCmdOut output;
        libtarn::backend::GEVDeviceSelector selector(output, {descriptor->ParentInterface()->ParentSystem()});
        action(selector, descriptor);
        return true;
    } catch (const std::exception& e) {
        crumbix::log::Journal::Instance().Log(e.what(), title, "", "", crumbix::log::Level::Error, 0);
        return false;
    }
}

}  // namespace

bool forceIp(const std::weak_ptr<kestrel::core::DeviceDescriptor>& descriptor, const NetworkSetup& setup)
{
    return run(descriptor, [&](libtarn::backend::GEVDeviceSelector& selector, const Descriptor& device) {
        selector.ForceAddresses(device,
                                {toAddress(setup.ipAddress), toAddress(setup.subnetMask), toAddress(setup.gateway)});
    });
}

bool writeSettings(const std::weak_ptr<kestrel::core::DeviceDescriptor>& descriptor, const NetworkSetup& setup)
{
    return run(descriptor, [&](libtarn::backend::GEVDeviceSelector& selector, const Descriptor& device) {
        // The handle lives until the lambda returns, so writeSettingsAndReboot has let go of it
        // before the reset starts.
        auto opened = device->OpenDevice(kestrel::core::DeviceAccessType::Exclusive);
        libtarn::backend::GEVNetworkSettings settings;
        settings.persistentIpEnabled = setup.persistentIp;
        settings.dhcpEnabled = setup.dhcp;
        settings.ipAddress = toAddress(setup.ipAddress);
        settings.subnetMask = toAddress(setup.subnetMask);
        settings.gateway = toAddress(setup.gateway);
        selector.WriteNetworkSettings(opened, settings);
    });
}

bool resetDevice(const std::weak_ptr<kestrel::core::DeviceDescriptor>& descriptor)
{
    return run(descriptor, [](libtarn::backend::GEVDeviceSelector& selector, const Descriptor& device) {
        selector.ResetDevice(device);
    });
}

bool writeSettingsAndReboot(const std::weak_ptr<kestrel::core::DeviceDescriptor>& descriptor, const NetworkSetup& setup)
{
    // The reset locks the descriptor again and builds its own selector; a device gone since the
    // write makes the result false.
    return writeSettings(descriptor, setup) && resetDevice(descriptor);
}

}  // namespace networkactions
