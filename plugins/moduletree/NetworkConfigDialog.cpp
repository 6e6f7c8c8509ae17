/*
 * Shows a GigE device's current and stored addresses, judges the new ones as they are typed and
 * starts the jobs that apply them. showForDevice() resets the form and updateControls() fills it;
 * each edit then runs onTextChanged(), which alone switches the three job buttons on. A button
 * copies the form into a pool job, and the end of that job comes back to updateControls(), which
 * refills or hides the dialog. The dialog holds the device weakly and recognises it by key, so it
 * can take over a new descriptor when the device returns.
 */
#include "NetworkConfigDialog.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "AddressField.h"
#include "NetworkConfigDialogs.h"
#include "kestrel/core/DeviceManager.h"
#include "kestrel/core/Interface.h"
#include "crumbix/log/Journal.h"
#include "libtarn/GEVDescriptors.h"
#include "libtarn/GEVDeviceSelector.h"
#include "libtarn/Output.h"
#include "ui_NetworkConfigDialog.h"

namespace {

using kestrel::core::DeviceAccessType;
using libtarn::backend::IPv4Address;

const QString kValidStyle = QStringLiteral("QLineEdit{ color: rgb(0, 128, 0); }");
const QString kInvalidStyle = QStringLiteral("QLineEdit{ color: rgb(192, 0, 0); }");
// The input mask gives every octet three places and its point, however many digits it has:
// cursor positions count those places, not the characters of text().
constexpr int kOctetPlaces = 4;

void showAddress(QLineEdit* edit, IPv4Address address)
{
    edit->setText(QString::fromStdString(libtarn::backend::IPv4ToString(address)));
}

void setValid(QLineEdit* edit, bool valid)
{
    edit->setStyleSheet(valid ? kValidStyle : kInvalidStyle);
}

// Marks an address that is accepted with a warning: unlike a refusal, it leaves the buttons
// available.
const QString kWarningStyle = QStringLiteral("QLineEdit{ color: rgb(176, 112, 0); }");

// displayText() keeps the places that the input mask leaves blank, whereas text() strips them, so
// the reader can tell which octet a digit stands in.
addressfield::Reading readingOf(const QLineEdit* edit)
{
    return addressfield::read(edit->displayText());
}

// The address the field names for a job: a reading that is no whole address never reaches one.
QString setupText(const QLineEdit* edit)
{
    // The text is written anew from the parsed number, so the job gets a plain dotted address
    // without the blanks of the input mask.
    const addressfield::Reading reading = readingOf(edit);
    return reading.state == addressfield::State::Whole
               ? QString::fromStdString(libtarn::backend::IPv4ToString(reading.value))
               : QString();
}

bool usableFirstOctet(std::uint32_t value)
{
    const std::uint32_t first = value >> 24;
    return first != 0 && first != 127;
}

// Covers multicast (224 to 239) and everything above. Only the gateway check uses it; ipRefusal
// tests the multicast range on its own.
bool multicastOrReserved(std::uint32_t value)
{
    return (value >> 24) >= 224;
}

// With a mask of 0 any two addresses would match, so every caller rules that out first.
bool sameSubnet(std::uint32_t a, std::uint32_t b, std::uint32_t mask)
{
    return (a & mask) == (b & mask);
}

// Why the field's text is no subnet mask; empty for a mask or for none (an empty field, 0.0.0.0).
QString maskRefusal(const addressfield::Reading& mask)
{
    if (mask.state != addressfield::State::Whole)
        return addressfield::refusal(mask);
    const std::uint32_t hostBits = ~mask.value;
    if (mask.value == 0 || (usableFirstOctet(mask.value) && (hostBits & (hostBits + 1)) == 0))
        return {};
    return NetworkConfigDialog::tr("A subnet mask is a run of ones followed by zeros, such as 255.255.255.0.");
}

// Why the gateway cannot serve the device at `ip` in the subnet of `mask` (0: not known);
// empty for a usable gateway or for none.
QString gatewayRefusal(const addressfield::Reading& gateway, std::uint32_t ip, std::uint32_t mask)
{
    if (gateway.state != addressfield::State::Whole)
        return addressfield::refusal(gateway);
    const std::uint32_t value = gateway.value;
    if (value == 0)
        return {};
    // These checks need no other field, so they come before the ones that depend on the address
    // and the mask.
    if (!usableFirstOctet(value) || multicastOrReserved(value))
        return NetworkConfigDialog::tr("This address cannot be a gateway.");
    // Without a valid address and mask the subnet is unknown, and the gateway is not blamed for a
    // mistake in another field.
    if (ip == 0 || mask == 0)
        return {};
    if (!sameSubnet(value, ip, mask))
        return NetworkConfigDialog::tr("The gateway must lie in the device's subnet.");
    const std::uint32_t hostBits = ~mask;
    if (hostBits >= 3 && ((value & hostBits) == 0 || (value & hostBits) == hostBits))
        return NetworkConfigDialog::tr("The gateway cannot be the subnet's network or broadcast address.");
    return {};
}

// A refusal takes precedence over a warning in both colour and tool tip. With neither, the empty
// text also removes the tool tip of the previous verdict.
void showVerdict(QLineEdit* edit, const QString& refusal, const QString& warning = QString())
{
    if (!refusal.isEmpty())
        edit->setStyleSheet(kInvalidStyle);
    else
        edit->setStyleSheet(warning.isEmpty() ? kValidStyle : kWarningStyle);
    edit->setToolTip(refusal.isEmpty() ? warning : refusal);
}

// The octets of the network up to the first 0, at most three, each followed by a point.
QString networkPrefix(std::uint32_t network)
{
    QString prefix;
    for (int shift = 24; shift >= 8; shift -= 8) {
        const std::uint32_t octet = (network >> shift) & 0xFFu;
        if (octet == 0)
            break;
        prefix += QString::number(octet) + QLatin1Char('.');
    }
    return prefix;
}

// The addresses of the other devices listed on the device's interface: none of them may be
// given to it as well.
std::vector<std::uint32_t> addressesOfOtherDevices(const std::shared_ptr<kestrel::core::DeviceDescriptor>& device)
{
    std::vector<std::uint32_t> addresses;
    const auto iface = device->ParentInterface();
    for (const auto& other : kestrel::core::DeviceManager::Instance().Devices()) {
        // The device itself is told by its key, because the list may hold another descriptor
        // object for it than the one passed in. Interfaces are compared as pointers.
        if (other->Key() == device->Key() || other->ParentInterface() != iface)
            continue;
        try {
            addresses.push_back(libtarn::backend::MakeGEVDeviceDescriptor(other).ipAddress);
        } catch (const std::exception&) {
            // A device whose address cannot be read takes none from this one.
        }
    }
    return addresses;
}

// Searches the SDK's present device list. A descriptor held by the dialog can outlive its device's
// listing, so updateControls() uses this to find out whether the device is still there.
std::shared_ptr<kestrel::core::DeviceDescriptor> deviceWithKey(const QString& key)
{
    for (const auto& descriptor : kestrel::core::DeviceManager::Instance().Devices())
        if (QString::fromStdString(descriptor->Key()) == key)
            return descriptor;
    throw std::runtime_error("Couldn't find device with key " + key.toStdString());
}

}  // namespace

NetworkConfigDialog::NetworkConfigDialog(QWidget* dock, PauseUpdates pauseUpdates)
    : QDialog(dock),
      ui_(std::make_unique<Ui_NetworkConfigDialog>()),
      pauseUpdates_(std::move(pauseUpdates)),
      dialogs_(std::make_shared<NetworkConfigDialogs>())
{
    // Creates every widget that the rest of the constructor styles or connects, so it has to come
    // first.
    ui_->setupUi(this);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{
             ui_->lineEditInterfaceCurrentIp, ui_->lineEditInterfaceCurrentSubnet, ui_->lineEditInterfaceCurrentGateway,
             ui_->lineEditDeviceCurrentIp, ui_->lineEditDeviceCurrentSubnet, ui_->lineEditDeviceCurrentGateway,
             ui_->lineEditDeviceSettingIp, ui_->lineEditDeviceSettingSubnet, ui_->lineEditDeviceSettingGateway,
             ui_->lineEditDeviceSetupIp, ui_->lineEditDeviceSetupSubnet, ui_->lineEditDeviceSetupGateway})
        edit->setFont(fixed);

    connect(ui_->pushButtonDeviceForceTemporary, &QPushButton::pressed, this, &NetworkConfigDialog::onForceIp);
    connect(ui_->pushButtonDeviceWriteSettings, &QPushButton::pressed, this, &NetworkConfigDialog::onWriteSettings);
    connect(ui_->pushButtonDeviceWriteSettingsAndReboot, &QPushButton::pressed, this,
            &NetworkConfigDialog::onWriteSettingsAndReboot);
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{ui_->lineEditDeviceSetupIp, ui_->lineEditDeviceSetupSubnet,
                                                             ui_->lineEditDeviceSetupGateway}) {
        connect(edit, &QLineEdit::textChanged, this, &NetworkConfigDialog::onTextChanged);
        // DHCP only greys the address fields out. Their texts remain and onTextChanged() still
        // judges them.
        connect(ui_->radioButtonDeviceSetupDhcp, &QRadioButton::toggled, edit, &QWidget::setDisabled);
    }
    // The choice changes which write buttons apply, never whether the addresses are valid.
    for (QRadioButton* radio : {ui_->radioButtonDeviceSetupPersistentIp, ui_->radioButtonDeviceSetupDhcp})
        connect(radio, &QRadioButton::toggled, this, [this] { onTextChanged(QString()); });
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &NetworkConfigDialog::onUpdateControls);
}

// Blocks until a running job has ended, so that no job goes on calling the pause callback after
// its dialog is gone.
NetworkConfigDialog::~NetworkConfigDialog()
{
    watcher_.waitForFinished();
}

// The pointer must not be null: onWriteSettingsAndReboot() uses it without a check.
void NetworkConfigDialog::setDialogs(std::shared_ptr<NetworkConfigDialogs> dialogs)
{
    dialogs_ = std::move(dialogs);
}

void NetworkConfigDialog::showForDevice(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor)
{
    // Thrown before the cursor, the form or the stored device is touched, so a dialog already open
    // for another device stays as it was.
    if (!descriptor)
        throw std::invalid_argument("Device not found or not accessible.");
    setWaitCursor();
    resetForm();
    show();
    descriptor_ = descriptor;
    key_ = QString::fromStdString(descriptor->Key());
    // Called directly and not through onUpdateControls(), so a failure while reading the device
    // reaches the caller as an exception.
    updateControls();
}

void NetworkConfigDialog::resetForm()
{
    // Cleared first because emptying the fields below emits textChanged: onTextChanged() then runs
    // in the middle of the reset and must find no permission that would enable a button for the
    // previous device.
    forceAllowed_ = false;
    writeAllowed_ = false;
    interfaceIp_ = 0;
    interfaceMask_ = 0;
    otherDeviceIps_.clear();
    ui_->labelDeviceStatus->clear();
    // An exclusive button group does not let its checked button be unchecked, so exclusivity is
    // lifted while both radio buttons are cleared.
    ui_->buttonGroup->setExclusive(false);
    for (QRadioButton* radio : {ui_->radioButtonDeviceSetupPersistentIp, ui_->radioButtonDeviceSetupDhcp}) {
        radio->setChecked(false);
        radio->setEnabled(true);
    }
    ui_->buttonGroup->setExclusive(true);
    ui_->checkBoxDeviceSettingPersistentIp->setChecked(false);
    ui_->checkBoxDeviceSettingDhcp->setChecked(false);
    ui_->checkBoxDeviceSetupLinkLocal->setChecked(true);
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        edit->clear();
        edit->setStyleSheet(QString());
        edit->setToolTip(QString());
    }
    // showDeviceNotAvailable() may have disabled these, and clearing the DHCP button re-enables
    // them only if it was checked.
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{ui_->lineEditDeviceSetupIp, ui_->lineEditDeviceSetupSubnet,
                                                             ui_->lineEditDeviceSetupGateway})
        edit->setEnabled(true);
}

// The entry for calls from the event loop, after a job or when the device is found again: no
// exception may leave a Qt slot, so it is logged under the device's key.
void NetworkConfigDialog::onUpdateControls()
{
    try {
        updateControls();
    } catch (const std::exception& e) {
        crumbix::log::Journal::Instance().Log(e.what(), "[" + key_.toStdString() + "]", "", "",
                                              crumbix::log::Level::Error, 0);
    }
}

// Qt stacks override cursors, and each push needs its own pop. The flag limits the dialog to one
// push, for instance when a job starts while the cursor is still set.
void NetworkConfigDialog::setWaitCursor()
{
    if (!waitCursor_)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursor_ = true;
}

void NetworkConfigDialog::restoreWaitCursor()
{
    // Only the dialog's own: a refill that no job or opening began pops another component's.
    if (waitCursor_)
        QApplication::restoreOverrideCursor();
    waitCursor_ = false;
}

void NetworkConfigDialog::updateControls()
{
    // Comes before anything that can return or throw, so the wait cursor does not remain after a
    // failed refill.
    restoreWaitCursor();
    // Set by the reboot action, or by closing the dialog during a job. The flag is cleared so that
    // the next opening is not hidden at once.
    if (hideWhenJobDone_) {
        hideWhenJobDone_ = false;
        hide();
        return;
    }
    // A descriptor that is gone ends the refill here, and after a job the groups stay disabled as
    // startJob() left them.
    const auto descriptor = descriptor_.lock();
    if (!descriptor)
        return;
    setGroupsEnabled(true);
    const auto iface = libtarn::backend::MakeGEVInterfaceDescriptor(descriptor->ParentInterface());
    // These values feed ipRefusal() and ipWarning(), so they have to be in place before the setup
    // fields are filled and each change of text is judged.
    interfaceIp_ = iface.subnetIpAddress;
    interfaceMask_ = iface.subnetMask;
    otherDeviceIps_ = addressesOfOtherDevices(descriptor);
    showAddress(ui_->lineEditInterfaceCurrentIp, iface.subnetIpAddress);
    showAddress(ui_->lineEditInterfaceCurrentSubnet, iface.subnetMask);
    showAddress(ui_->lineEditInterfaceCurrentGateway, iface.gateway);

    std::shared_ptr<kestrel::core::DeviceDescriptor> found;
    try {
        found = deviceWithKey(key_);
    } catch (const std::exception&) {
        showDeviceNotAvailable();
        return;
    }
    const auto device = libtarn::backend::MakeGEVDeviceDescriptor(found);
    showDeviceRecord(device);
    // Sets forceAllowed_ and writeAllowed_ in either branch, which the final onTextChanged() turns
    // into button states.
    if (found->IsOpenable(DeviceAccessType::ReadOnly))
        showStoredSettings(found, descriptor);
    else
        showNoStoredSettings();
    proposeAddresses(iface, device);
    // Put off until control returns to the event loop. The edit is the timer's context object, so
    // the call lapses if the edit is destroyed first.
    QTimer::singleShot(0, ui_->lineEditDeviceSetupIp, [edit = ui_->lineEditDeviceSetupIp] { edit->setFocus(); });
    // Needed although filling the fields already triggers it: a field set to the text it had emits
    // nothing, and the permissions may have changed all the same.
    onTextChanged(QString());
}

void NetworkConfigDialog::showDeviceNotAvailable()
{
    for (QLineEdit* edit : {ui_->lineEditInfoModel, ui_->lineEditInfoVendor, ui_->lineEditInfoSerial,
                            ui_->lineEditInfoUserName, ui_->lineEditInfoMAC}) {
        edit->setText(tr("Device not available"));
        setValid(edit, false);
    }
    // Cleared along with the buttons, since any later onTextChanged() would otherwise enable them
    // again.
    forceAllowed_ = false;
    writeAllowed_ = false;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui_->radioButtonDeviceSetupPersistentIp, ui_->radioButtonDeviceSetupDhcp,
             ui_->checkBoxDeviceSetupLinkLocal, ui_->lineEditDeviceSetupIp, ui_->lineEditDeviceSetupSubnet,
             ui_->lineEditDeviceSetupGateway, ui_->pushButtonDeviceForceTemporary, ui_->pushButtonDeviceWriteSettings,
             ui_->pushButtonDeviceWriteSettingsAndReboot})
        widget->setEnabled(false);
}

void NetworkConfigDialog::showDeviceRecord(const libtarn::backend::GEVDeviceDescriptor& device)
{
    for (QLineEdit* edit : {ui_->lineEditInfoModel, ui_->lineEditInfoVendor, ui_->lineEditInfoSerial,
                            ui_->lineEditInfoUserName, ui_->lineEditInfoMAC})
        edit->setStyleSheet(QString());
    ui_->lineEditInfoModel->setText(QString::fromStdString(device.modelName));
    ui_->lineEditInfoVendor->setText(QString::fromStdString(device.vendorName));
    ui_->lineEditInfoSerial->setText(QString::fromStdString(device.serialNumber));
    ui_->lineEditInfoUserName->setText(QString::fromStdString(device.userDefinedName));
    ui_->lineEditInfoMAC->setText(QString::fromStdString(device.macAddress.ToString()));
    showAddress(ui_->lineEditDeviceCurrentIp, device.ipAddress);
    showAddress(ui_->lineEditDeviceCurrentSubnet, device.subnetMask);
    showAddress(ui_->lineEditDeviceCurrentGateway, device.gateway);
    // A refill after "Device not available" gives the setup fields back.
    for (QLineEdit* edit : std::initializer_list<QLineEdit*>{ui_->lineEditDeviceSetupIp, ui_->lineEditDeviceSetupSubnet,
                                                             ui_->lineEditDeviceSetupGateway})
        edit->setEnabled(!ui_->radioButtonDeviceSetupDhcp->isChecked());
}

void NetworkConfigDialog::showStoredSettings(const std::shared_ptr<kestrel::core::DeviceDescriptor>& found,
                                             const std::shared_ptr<kestrel::core::DeviceDescriptor>& stored)
{
    libtarn::backend::GEVNetworkSettings settings;
    {
        // Released before the control test below: the read-only open would refuse it.
        DummyCmdOut output;
        libtarn::backend::GEVDeviceSelector selector(output, {stored->ParentInterface()->ParentSystem()});
        // The opened device is a temporary that ends with this statement, and the selector goes at
        // the closing brace.
        settings = selector.ReadNetworkSettings(found->OpenDevice(DeviceAccessType::ReadOnly));
    }
    showAddress(ui_->lineEditDeviceSettingIp, settings.ipAddress);
    showAddress(ui_->lineEditDeviceSettingSubnet, settings.subnetMask);
    showAddress(ui_->lineEditDeviceSettingGateway, settings.gateway);
    ui_->checkBoxDeviceSettingDhcp->setChecked(settings.dhcpEnabled);
    ui_->checkBoxDeviceSettingPersistentIp->setChecked(settings.persistentIpEnabled);
    // The check boxes above show what is stored, while the radio buttons propose what to write
    // next. DHCP is therefore chosen whenever the device supports it and no persistent address is
    // enabled, even if DHCP itself is stored as off.
    if (settings.persistentIpEnabled)
        ui_->radioButtonDeviceSetupPersistentIp->setChecked(true);
    else if (settings.dhcpSupported)
        ui_->radioButtonDeviceSetupDhcp->setChecked(true);
    else
        ui_->checkBoxDeviceSetupLinkLocal->setChecked(true);

    // Reading the settings took only read access, but changing them needs control. While that is
    // refused, for example because another program has the device open, the stored values are
    // shown but no job is offered.
    const bool control = found->IsOpenable(DeviceAccessType::Control);
    forceAllowed_ = control;
    writeAllowed_ = control;
    ui_->radioButtonDeviceSetupDhcp->setEnabled(control && settings.dhcpSupported);
    ui_->radioButtonDeviceSetupPersistentIp->setEnabled(control && settings.persistentIpSupported);
    if (!control)
        QTimer::singleShot(200, ui_->lineEditDeviceSetupIp, [edit = ui_->lineEditDeviceSetupIp] { edit->setFocus(); });
}

void NetworkConfigDialog::showNoStoredSettings()
{
    ui_->lineEditDeviceSettingIp->clear();
    ui_->lineEditDeviceSettingSubnet->clear();
    ui_->lineEditDeviceSettingGateway->clear();
    ui_->checkBoxDeviceSettingDhcp->setChecked(false);
    ui_->checkBoxDeviceSettingPersistentIp->setChecked(false);
    ui_->radioButtonDeviceSetupPersistentIp->setEnabled(false);
    ui_->radioButtonDeviceSetupDhcp->setEnabled(false);
    // Forcing an address works on the descriptor without opening the device here, so it stays
    // available. Writing settings opens the device exclusively and is ruled out.
    forceAllowed_ = true;
    writeAllowed_ = false;
}

void NetworkConfigDialog::proposeAddresses(const libtarn::backend::GEVInterfaceDescriptor& iface,
                                           const libtarn::backend::GEVDeviceDescriptor& device)
{
    // A device outside the interface's subnet, or one with the host's own address, needs a new
    // address; otherwise its present addresses are proposed unchanged.
    const bool wrong =
        !libtarn::backend::IsInInterfaceSubnet(iface, device) || device.ipAddress == iface.subnetIpAddress;
    if (wrong) {
        setValid(ui_->lineEditDeviceCurrentIp, false);
        setValid(ui_->lineEditInterfaceCurrentIp, false);
        showAddress(ui_->lineEditDeviceSetupSubnet, iface.subnetMask);
        showAddress(ui_->lineEditDeviceSetupGateway, iface.gateway);
        const QString prefix = networkPrefix(iface.subnetIpAddress & iface.subnetMask);
        ui_->lineEditDeviceSetupIp->setText(prefix);
        ui_->lineEditDeviceSetupIp->setCursorPosition(kOctetPlaces * prefix.count(QLatin1Char('.')));
        return;
    }
    for (QLineEdit* edit : {ui_->lineEditDeviceCurrentIp, ui_->lineEditInterfaceCurrentIp,
                            ui_->lineEditDeviceCurrentSubnet, ui_->lineEditInterfaceCurrentSubnet})
        setValid(edit, true);
    showAddress(ui_->lineEditDeviceSetupIp, device.ipAddress);
    showAddress(ui_->lineEditDeviceSetupSubnet, device.subnetMask);
    showAddress(ui_->lineEditDeviceSetupGateway, device.gateway);
    ui_->lineEditDeviceSetupIp->end(false);
}

// Returns the first reason that applies, or an empty text for an acceptable address. A mask of 0
// means that the subnet is not known, and only the checks that need no subnet are made.
QString NetworkConfigDialog::ipRefusal(std::uint32_t ip, std::uint32_t mask) const
{
    const std::uint32_t first = ip >> 24;
    if (first == 0)
        return tr("Addresses starting with 0 do not name a device.");
    if (first == 127)
        return tr("Addresses starting with 127 are the host's loopback addresses.");
    if (ip == 0xFFFFFFFFu)
        return tr("255.255.255.255 is the broadcast address of every network.");
    if (first >= 224 && first <= 239)
        return tr("Multicast addresses cannot be given to a device.");
    // An interface address of 0, as after a reset, cannot match here, because addresses starting
    // with 0 have already been refused.
    if (ip == interfaceIp_)
        return tr("This is the address of the host interface.");
    if (std::find(otherDeviceIps_.begin(), otherDeviceIps_.end(), ip) != otherDeviceIps_.end())
        return tr("Another device on this interface has this address.");
    // Subnets of one or two addresses (masks /31 and /32) have neither of these.
    const std::uint32_t hostBits = ~mask;
    // The smallest subnet checked is /30 with host bits of 3: of its four addresses the first and
    // the last are refused, and the two between them remain.
    if (mask == 0 || hostBits < 3)
        return {};
    if ((ip & hostBits) == 0)
        return tr("This is the network address of the subnet.");
    if ((ip & hostBits) == hostBits)
        return tr("This is the broadcast address of the subnet.");
    return {};
}

void NetworkConfigDialog::onTextChanged(const QString&)
{
    const addressfield::Reading mask = readingOf(ui_->lineEditDeviceSetupSubnet);
    const QString maskReason = maskRefusal(mask);
    const std::uint32_t maskValue = maskReason.isEmpty() ? mask.value : 0;
    const addressfield::Reading ip = readingOf(ui_->lineEditDeviceSetupIp);
    // An empty address is refused, since each job needs one, whereas the mask and the gateway may
    // be left empty.
    const QString ipReason = ip.state == addressfield::State::Whole   ? ipRefusal(ip.value, maskValue)
                             : ip.state == addressfield::State::Empty ? tr("Type the device's address.")
                                                                      : addressfield::refusal(ip);
    const std::uint32_t ipValue = ipReason.isEmpty() ? ip.value : 0;
    const QString gatewayReason = gatewayRefusal(readingOf(ui_->lineEditDeviceSetupGateway), ipValue, maskValue);
    showVerdict(ui_->lineEditDeviceSetupIp, ipReason, ipReason.isEmpty() ? ipWarning(ipValue, maskValue) : QString());
    showVerdict(ui_->lineEditDeviceSetupSubnet, maskReason);
    showVerdict(ui_->lineEditDeviceSetupGateway, gatewayReason);
    // Warnings do not count here. The addresses must hold up even with DHCP chosen, because all
    // three buttons depend on this value.
    const bool valid = ipReason.isEmpty() && maskReason.isEmpty() && gatewayReason.isEmpty();
    ui_->pushButtonDeviceForceTemporary->setEnabled(valid && forceAllowed_);
    // With a persistent address chosen, the settings can only be written together with a reboot.
    ui_->pushButtonDeviceWriteSettings->setEnabled(valid && writeAllowed_ &&
                                                   !ui_->radioButtonDeviceSetupPersistentIp->isChecked());
    ui_->pushButtonDeviceWriteSettingsAndReboot->setEnabled(valid && writeAllowed_);
}

void NetworkConfigDialog::setGroupsEnabled(bool enabled)
{
    // Disabling a group disables its children but keeps the state set on each, so a button that
    // was off before a job is still off when the group is enabled again.
    ui_->groupBox_3->setEnabled(enabled);
    ui_->groupBox->setEnabled(enabled);
    ui_->groupBox_2->setEnabled(enabled);
}

QString NetworkConfigDialog::ipWarning(std::uint32_t ip, std::uint32_t mask) const
{
    if (ip == 0 || interfaceIp_ == 0)
        return {};
    if (interfaceMask_ != 0 && !sameSubnet(ip, interfaceIp_, interfaceMask_))
        return tr("This address lies outside the host interface's subnet: the host may not reach the device there.");
    // The device reaches the host only when the host lies in the subnet the device is given.
    if (mask != 0 && !sameSubnet(ip, interfaceIp_, mask))
        return tr(
            "The host interface's address lies outside the subnet given to the device: the device may not "
            "answer the host there.");
    return {};
}

// Must run on the GUI thread, as it reads widgets; the job then works on the returned copy.
NetworkSetup NetworkConfigDialog::readSetup() const
{
    NetworkSetup setup;
    setup.ipAddress = setupText(ui_->lineEditDeviceSetupIp);
    setup.subnetMask = setupText(ui_->lineEditDeviceSetupSubnet);
    setup.gateway = setupText(ui_->lineEditDeviceSetupGateway);
    setup.persistentIp = ui_->radioButtonDeviceSetupPersistentIp->isChecked();
    setup.dhcp = ui_->radioButtonDeviceSetupDhcp->isChecked();
    return setup;
}

void NetworkConfigDialog::startJob(
    std::function<void(const std::weak_ptr<kestrel::core::DeviceDescriptor>&, const NetworkSetup&)> action)
{
    // Locks the form for the length of the job, which also keeps a second one from replacing the
    // future being watched.
    setGroupsEnabled(false);
    setWaitCursor();
    // The captures are made here on the GUI thread, the reading of the form included, so later
    // changes to the dialog do not reach the job. The pause callback runs on the pool thread,
    // where waiting does not block the window, and an empty one is skipped.
    watcher_.setFuture(QtConcurrent::run(
        [action = std::move(action), descriptor = descriptor_, setup = readSetup(), pause = pauseUpdates_] {
            if (pause)
                pause(true);
            action(descriptor, setup);
            if (pause)
                pause(false);
        }));
}

void NetworkConfigDialog::onForceIp()
{
    // The result is not used: a failure is already in the journal, and the refill after the job
    // shows what addresses the device has.
    startJob([](const auto& descriptor, const NetworkSetup& setup) { networkactions::forceIp(descriptor, setup); });
}

void NetworkConfigDialog::onWriteSettings()
{
    startJob(
        [](const auto& descriptor, const NetworkSetup& setup) { networkactions::writeSettings(descriptor, setup); });
}

void NetworkConfigDialog::onWriteSettingsAndReboot()
{
    // Set before the job starts, so that the flag is in place whenever the finished signal is
    // handled, even with the message below still open.
    hideWhenJobDone_ = true;
    startJob([](const auto& descriptor, const NetworkSetup& setup) {
        networkactions::writeSettingsAndReboot(descriptor, setup);
    });
    dialogs_->information(this, tr("Info"),
                          tr("After a device reboot it can take up to 20 seconds before the device becomes visible "
                             "again."));
}

// Reacts only to the device on show. The descriptor and the entered values are kept, so the dialog
// can continue when the device returns.
void NetworkConfigDialog::onDeviceLost(QString lostDeviceKey)
{
    if (lostDeviceKey != key_)
        return;
    setGroupsEnabled(false);
    ui_->labelDeviceStatus->setText(QStringLiteral("Device currently not available"));
}

void NetworkConfigDialog::onDeviceFound(std::shared_ptr<kestrel::core::DeviceDescriptor> foundDevice)
{
    if (!foundDevice || QString::fromStdString(foundDevice->Key()) != key_)
        return;
    // Taken over even when the refill below is skipped, because the next opening, job or refill
    // has to work with the descriptor now listed.
    descriptor_ = foundDevice;
    ui_->labelDeviceStatus->clear();
    // A hidden dialog shows nothing and would open the device for it; a job's own rescans
    // announce the device too: the refill waits for the job's end.
    if (isVisible() && watcher_.isFinished())
        onUpdateControls();
}

// Escape and the window's close button both arrive here. During a job the dialog stays open, and
// updateControls() hides it when the job has ended.
void NetworkConfigDialog::reject()
{
    if (watcher_.isFinished())
        hide();
    else
        hideWhenJobDone_ = true;
}

void NetworkConfigDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui_->retranslateUi(this);
    QDialog::changeEvent(event);
}
