/*
 * Serves exposure, gain, white balance, brightness, skip-frames and gamma features by name and
 * role from host-side objects instead of the camera. Three enable flags decide ownership:
 * isHostFeature consults them, data answers only for names it accepts, and setData drives the auto
 * features manager, the poller and the gamma corrector. initialize connects the manager to the
 * opened device's node map and notes whether the camera has its own brightness features, so it
 * belongs after the device is open. Flipping a flag goes through moveToOwner, which carries the
 * current mode across and then announces the whole group through dataChanged.
 */
#include "liblumeyard/HostFeatures.h"

#include <QStringList>

#include "CameraLog.h"
#include "NodeHelpers.h"
#include "kestrel/ipl/GammaCorrector.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/AutoFeaturesManager.h"
#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/HostAutoFeaturesPoller.h"
#include "liblumeyard/NodeMap.h"

namespace liblumeyard {

namespace nodes = kestrel::core::nodes;

namespace {

constexpr int kPollIntervalMs = 200;

// These names are compared by exact spelling in isHostFeature, data and setData. A new one needs a
// place in each: data returns an empty value for a name isHostFeature refuses. The three
// brightness names are also asked of the camera in initialize, so they must match its spelling.
const QString kExposureEnable = QStringLiteral("ExposureAutoHostEnable");
const QString kGainEnable = QStringLiteral("GainAutoHostEnable");
const QString kWhiteBalanceEnable = QStringLiteral("BalanceWhiteAutoHostEnable");
const QString kExposureAuto = QStringLiteral("ExposureAuto");
const QString kGainAuto = QStringLiteral("GainAuto");
const QString kWhiteBalanceAuto = QStringLiteral("BalanceWhiteAuto");
const QString kTarget = QStringLiteral("BrightnessAutoTarget");
const QString kTolerance = QStringLiteral("BrightnessAutoTargetTolerance");
const QString kPercentile = QStringLiteral("BrightnessAutoPercentile");
const QString kSkipFrames = QStringLiteral("SkipFrames");
const QString kWhiteBalanceSkipFrames = QStringLiteral("BalanceWhiteAutoHostSkipFrames");
const QString kGamma = QStringLiteral("GammaValue");

// Inverse of autoModeFromText: 1 is Continuous and 2 is Once, which is not the order of the entry
// list in modeData. An index into that list must therefore not be used as a mode. Other numbers
// give an empty value.
QVariant modeText(int mode)
{
    switch (mode) {
        case 0:
            return QStringLiteral("Off");
        case 1:
            return QStringLiteral("Continuous");
        case 2:
            return QStringLiteral("Once");
        default:
            return {};
    }
}

QVariant access(nodes::NodeAccessStatus status)
{
    return QVariant::fromValue(status);
}

// An 8-bit setting from a value that may lie outside 0..255: refused instead of wrapped.
bool toUInt8(const QVariant& value, uint8_t& out)
{
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    // The check comes before the cast: 300 would otherwise become 44 and -1 would become 255. On
    // refusal `out` is left untouched, so callers must look at the result before using it.
    if (!ok || number < 0 || number > 255) {
        return false;
    }
    out = static_cast<uint8_t>(number);
    return true;
}

}  // namespace

// The poller is built on the raw pointer from autoFeatures_, so the header must declare
// autoFeatures_ before poller_. The manager starts with an empty node map and receives the real
// one in initialize. The camera pointer is used unchecked later and has to outlive this object's
// use of it.
HostFeatures::HostFeatures(CameraInterface* camera, QObject* parent)
    : QObject(parent),
      camera_(camera),
      autoFeatures_(std::make_shared<AutoFeaturesManager>(std::shared_ptr<kestrel::core::NodeMap>())),
      poller_(std::make_unique<HostAutoFeaturesPoller>(autoFeatures_.get(), kPollIntervalMs)),
      gamma_(std::make_shared<kestrel::ipl::GammaCorrector>())
{
    connect(poller_.get(), &HostAutoFeaturesPoller::dataChanged, this, &HostFeatures::dataChanged);
}

HostFeatures::~HostFeatures()
{
    gamma_.reset();
    // The poller works on a raw pointer to the manager, so it goes here, while autoFeatures_ still
    // holds that manager.
    poller_.reset();
}

void HostFeatures::initialize()
{
    // Through the camera interface: the controller holds the device the camera opened.
    if (AcquisitionController* controller = camera_->acquisitionController()) {
        const auto device = controller->device();
        // Without a device or a remote node map the manager keeps the empty map from the
        // constructor, and the brightness lookup below still runs.
        if (device && device->nodeMaps() && device->nodeMaps()->remoteDeviceNodeMap()) {
            autoFeatures_->initialize(device->nodeMaps()->remoteDeviceNodeMap()->nodeMap());
        }
    }
    const int value = role(FeatureRole::ValueRole);
    // All three must exist on the camera. If only the percentile is missing, the flag stays false
    // and the host serves all three, so the group is never split between two owners.
    cameraHasBrightnessFeatures_ =
        camera_->hasFeature(kTarget) && camera_->hasFeature(kTolerance) && camera_->hasFeature(kPercentile);
    // The manager starts from the camera's settings, so host control works with the same
    // brightness goal. A target or tolerance outside 0..255 is skipped and leaves the manager's
    // own number in place.
    if (cameraHasBrightnessFeatures_) {
        uint8_t number = 0;
        if (toUInt8(camera_->data(kTarget, value), number)) {
            autoFeatures_->setBrightnessTarget(number);
        }
        if (toUInt8(camera_->data(kTolerance, value), number)) {
            autoFeatures_->setBrightnessTolerance(number);
        }
        autoFeatures_->setBrightnessPercentile(camera_->data(kPercentile, value).toDouble());
    }
}

// Exposure and gain share the brightness settings, so either flag is enough. A camera with its own
// set keeps serving them whatever the flags say.
bool HostFeatures::brightnessOnHost() const
{
    return (exposureHostEnabled_ || gainHostEnabled_) && !cameraHasBrightnessFeatures_;
}

// Ownership can change at run time. The enable switches, skip frames and gamma always belong here,
// the auto modes only while their flag is set, and the brightness names as brightnessOnHost
// decides.
bool HostFeatures::isHostFeature(const QString& name) const
{
    if (name == kExposureEnable || name == kGainEnable || name == kWhiteBalanceEnable || name == kSkipFrames ||
        name == kWhiteBalanceSkipFrames || name == kGamma) {
        return true;
    }
    if (name == kExposureAuto) {
        return exposureHostEnabled_;
    }
    if (name == kGainAuto) {
        return gainHostEnabled_;
    }
    if (name == kWhiteBalanceAuto) {
        return whiteBalanceHostEnabled_;
    }
    if (name == kTarget || name == kTolerance || name == kPercentile) {
        return brightnessOnHost();
    }
    return false;
}

// One `available` flag feeds the readable, writable and implemented roles as well as the access
// status, so they cannot disagree. The value roles give the mode as text, not as a number.
QVariant HostFeatures::modeData(const QString&, int r, int mode, bool available) const
{
    switch (static_cast<FeatureRole>(r)) {
        case FeatureRole::IsReadableRole:
        case FeatureRole::IsWritableRole:
        case FeatureRole::IsImplementedRole:
            return available;
        case FeatureRole::ValueRole:
        case FeatureRole::CurrentEntrySymbolicRole:
        case FeatureRole::ValueTextRole:
            return modeText(mode);
        case FeatureRole::EntryDisplayNamesRole:
            return QStringList{QStringLiteral("Off"), QStringLiteral("Once"), QStringLiteral("Continuous")};
        case FeatureRole::UnavailableEntryDisplayNamesRole:
            return QStringList();
        case FeatureRole::AccessStatusRole:
            return access(available ? nodes::NodeAccessStatus::ReadWrite : nodes::NodeAccessStatus::NotAvailable);
        default:
            return {};
    }
}

QVariant HostFeatures::rangeData(const QString& name, int r) const
{
    const bool skip = name == kSkipFrames || name == kWhiteBalanceSkipFrames;
    switch (static_cast<FeatureRole>(r)) {
        case FeatureRole::IsReadableRole:
        case FeatureRole::IsWritableRole:
            // Skip frames leaves these two roles empty, because its writability depends on the
            // enable flags. It is reported through AccessStatusRole instead.
            return skip ? QVariant() : QVariant(true);
        case FeatureRole::IsImplementedRole:
            return true;
        case FeatureRole::NameRole:
            if (skip) {
                return QStringLiteral("Damping \n(Skip Frames):");
            }
            return name == kGamma ? QVariant(QStringLiteral("Gamma Value")) : QVariant();
        case FeatureRole::TypeRole:
            return name == kPercentile || name == kGamma ? QVariant::fromValue(nodes::NodeType::Float) : QVariant();
        default:
            break;
    }
    // Reached only for roles the first switch did not answer, so name and type queries never read
    // the manager or the gamma corrector.
    const Range range = rangeOf(name);
    switch (static_cast<FeatureRole>(r)) {
        case FeatureRole::ValueRole:
            return range.value;
        case FeatureRole::MinimumRole:
            return range.minimum;
        case FeatureRole::MaximumRole:
            return range.maximum;
        case FeatureRole::IncrementRole:
            return range.increment;
        case FeatureRole::AccessStatusRole:
            return access(range.writable ? nodes::NodeAccessStatus::ReadWrite : nodes::NodeAccessStatus::ReadOnly);
        default:
            return {};
    }
}

// The fields are value, minimum, maximum, increment and writable. A name matched by none of the
// tests gets the gamma range, so callers must pass only range features, as data does after its own
// checks.
HostFeatures::Range HostFeatures::rangeOf(const QString& name) const
{
    if (name == kTarget) {
        return {static_cast<int>(autoFeatures_->brightnessTarget()), 0, 255, 1, true};
    }
    if (name == kTolerance) {
        return {static_cast<int>(autoFeatures_->brightnessTolerance()), 1, 32, 1, true};
    }
    if (name == kPercentile) {
        return {autoFeatures_->brightnessPercentile(), 0.0, 100.0, 0.1, true};
    }
    if (name == kSkipFrames || name == kWhiteBalanceSkipFrames) {
        // Both names read the same skipFrames setting but are writable under different flags. With
        // only gain on the host, SkipFrames is ReadWrite and BalanceWhiteAutoHostSkipFrames is
        // ReadOnly, and both show the same number.
        const bool writable = name == kSkipFrames ? exposureHostEnabled_ || gainHostEnabled_ : whiteBalanceHostEnabled_;
        return {static_cast<int>(autoFeatures_->skipFrames()), 1, 10, 1, writable};
    }
    return {gamma_->Gamma(), gamma_->GammaMin(), gamma_->GammaMax(), 0.01, true};
}

QVariant HostFeatures::data(const QString& name, int r) const
{
    if (!isHostFeature(name)) {
        return {};
    }
    // White balance depends on the kind the manager has determined, while exposure and gain are
    // reported as available without such a test.
    const bool whiteBalanceAvailable = autoFeatures_->whiteBalanceKind() != AutoFeaturesManager::Uninitialised;
    if (name == kExposureEnable || name == kGainEnable || name == kWhiteBalanceEnable) {
        const bool available = name != kWhiteBalanceEnable || whiteBalanceAvailable;
        const bool flag = name == kExposureEnable ? exposureHostEnabled_
                          : name == kGainEnable   ? gainHostEnabled_
                                                  : whiteBalanceHostEnabled_;
        switch (static_cast<FeatureRole>(r)) {
            case FeatureRole::IsReadableRole:
            case FeatureRole::IsWritableRole:
            case FeatureRole::IsImplementedRole:
                return available;
            case FeatureRole::ValueRole:
                return flag;
            case FeatureRole::AccessStatusRole:
                return access(available ? nodes::NodeAccessStatus::ReadWrite : nodes::NodeAccessStatus::NotAvailable);
            default:
                return {};
        }
    }
    if (name == kExposureAuto) {
        return modeData(name, r, autoFeatures_->exposureMode(), true);
    }
    if (name == kGainAuto) {
        return modeData(name, r, autoFeatures_->gainMode(), true);
    }
    if (name == kWhiteBalanceAuto) {
        return modeData(name, r, autoFeatures_->whiteBalanceMode(), whiteBalanceAvailable);
    }
    // What remains after the enable switches and auto modes are the brightness names, skip frames
    // and gamma, which are the names rangeOf knows.
    return rangeData(name, r);
}

int HostFeatures::autoModeFromText(const QVariant& value)
{
    const QString text = value.toString();
    if (text == QLatin1String("Continuous")) {
        return 1;
    }
    if (text == QLatin1String("Once")) {
        return 2;
    }
    // "Off", an empty value and unknown text all end as mode 0, so an unrecognised entry turns the
    // automatic off.
    return 0;
}

// True means the write was dealt with here. An auto mode whose flag is off falls through to false,
// as do roles other than value and notify.
bool HostFeatures::setData(const QString& name, const QVariant& value, int r)
{
    const bool isValue = r == role(FeatureRole::ValueRole);
    const bool isNotify = r == role(FeatureRole::NotifyRole);
    if (name == kExposureEnable && isValue) {
        setExposureAutoHostEnabled(value.toBool());
        return true;
    }
    if (name == kExposureAuto && exposureHostEnabled_ && isNotify) {
        poller_->setExposureNotify(value.toBool());
        return true;
    }
    if (name == kExposureAuto && exposureHostEnabled_ && isValue) {
        const int mode = autoModeFromText(value);
        // The manager and the poller must get the same mode: data reads it back from the manager,
        // while the poller keeps its own. Gain and white balance follow the same pattern.
        autoFeatures_->setExposureMode(mode);
        poller_->setExposureMode(mode);
        return true;
    }
    if (name == kGainEnable && isValue) {
        setGainAutoHostEnabled(value.toBool());
        return true;
    }
    if (name == kGainAuto && gainHostEnabled_ && isNotify) {
        poller_->setGainNotify(value.toBool());
        return true;
    }
    if (name == kGainAuto && gainHostEnabled_ && isValue) {
        const int mode = autoModeFromText(value);
        autoFeatures_->setGainMode(mode);
        poller_->setGainMode(mode);
        return true;
    }
    // No ownership test here: the manager's copy also follows writes while the camera owns the
    // brightness features.
    if ((name == kTarget || name == kTolerance || name == kPercentile) && isValue) {
        return setBrightness(name, value);
    }
    if (name == kWhiteBalanceEnable && isValue) {
        setBalanceWhiteAutoHostEnabled(value.toBool());
        return true;
    }
    if (name == kWhiteBalanceAuto && whiteBalanceHostEnabled_ && isNotify) {
        poller_->setWhiteBalanceNotify(value.toBool());
        return true;
    }
    if (name == kWhiteBalanceAuto && whiteBalanceHostEnabled_ && isValue) {
        const int mode = autoModeFromText(value);
        autoFeatures_->setWhiteBalanceMode(mode);
        poller_->setWhiteBalanceMode(mode);
        return true;
    }
    if ((name == kSkipFrames || name == kWhiteBalanceSkipFrames) && isValue) {
        return setSkipFrames(value);
    }
    if (name == kGamma && isValue) {
        return setGamma(value);
    }
    return false;
}

bool HostFeatures::setBrightness(const QString& name, const QVariant& value)
{
    if (name == kPercentile) {
        autoFeatures_->setBrightnessPercentile(value.toDouble());
    } else {
        uint8_t number = 0;
        if (toUInt8(value, number)) {
            if (name == kTarget) {
                autoFeatures_->setBrightnessTarget(number);
            } else {
                autoFeatures_->setBrightnessTolerance(number);
            }
        }
    }
    // The manager has taken a usable value by now, yet the result is false when the camera has
    // these features itself, and no dataChanged is sent from here. False therefore does not mean
    // that nothing was stored.
    if (cameraHasBrightnessFeatures_) {
        return false;
    }
    emit dataChanged(name, {role(FeatureRole::ValueRole)});
    return true;
}

bool HostFeatures::setSkipFrames(const QVariant& value)
{
    uint8_t number = 0;
    if (toUInt8(value, number)) {
        autoFeatures_->setSkipFrames(number);
    }
    // The two names share one setting, so both are announced. This also happens after a refused
    // number such as 300, which makes views read the kept value again.
    emit dataChanged(kSkipFrames, {role(FeatureRole::ValueRole)});
    emit dataChanged(kWhiteBalanceSkipFrames, {role(FeatureRole::ValueRole)});
    return true;
}

bool HostFeatures::setGamma(const QVariant& value)
{
    // A value that cannot be converted arrives as 0, and SetGamma decides whether to accept it.
    const float gamma = value.userType() == QMetaType::Float ? value.value<float>() : value.toFloat();
    try {
        gamma_->SetGamma(gamma);
    } catch (const std::exception& e) {
        // A refused value must not leave through the caller's slot; the editor shows the old one.
        logLine(std::string("Couldn't set value '") + value.toString().toStdString() + "': " + e.what(), "GammaValue",
                crumbix::log::Level::Warning);
        emit dataChanged(kGamma, {role(FeatureRole::ValueRole)});
        return false;
    }
    emit dataChanged(kGamma, {role(FeatureRole::ValueRole)});
    return true;
}

// `flag` is the member itself, and this class answers for `name` only while it is true, so the
// camera calls before and after the flip concern different owners. Example: exposure runs as
// "Continuous" on the camera and the host is enabled. "Continuous" is remembered, the old owner is
// set to "Off", the flag flips, and the new owner receives "Continuous", which is mode 1 on the
// host.
void HostFeatures::moveToOwner(const QString& name, bool& flag, bool enable)
{
    if (enable == flag) {
        return;
    }
    const int readable = role(FeatureRole::IsReadableRole);
    const int writable = role(FeatureRole::IsWritableRole);
    const int notify = role(FeatureRole::NotifyRole);
    const int value = role(FeatureRole::ValueRole);
    // A lambda because the question is asked twice: after the flip the answer may come from the
    // other owner.
    auto usable = [&] { return camera_->data(name, readable).toBool() && camera_->data(name, writable).toBool(); };
    // Stays "Off" when the old owner cannot be read and written, so the new one then starts with
    // its automatic off.
    QVariant carried = QStringLiteral("Off");
    if (usable()) {
        camera_->setData(name, false, notify);
        // The mode has to be read before the next line overwrites it. Turning the old owner off
        // before the flip keeps two automatics from adjusting the same feature.
        carried = camera_->data(name, role(FeatureRole::ValueTextRole));
        camera_->setData(name, QStringLiteral("Off"), value);
        camera_->setData(name, true, notify);
    }
    flag = enable;
    if (usable()) {
        camera_->setData(name, false, notify);
        camera_->setData(name, carried, value);
        camera_->setData(name, true, notify);
    }
    // Notifications were held back during the swap, so the outcome is announced here, after the
    // new owner has its mode.
    notifyAll();
}

void HostFeatures::setExposureAutoHostEnabled(bool enable)
{
    moveToOwner(kExposureAuto, exposureHostEnabled_, enable);
}

void HostFeatures::setGainAutoHostEnabled(bool enable)
{
    moveToOwner(kGainAuto, gainHostEnabled_, enable);
}

void HostFeatures::setBalanceWhiteAutoHostEnabled(bool enable)
{
    moveToOwner(kWhiteBalanceAuto, whiteBalanceHostEnabled_, enable);
}

// One flag affects more than its own feature: the exposure flag also decides who serves the
// brightness names and whether skip frames is writable. The whole group is therefore announced,
// changed or not.
void HostFeatures::notifyAll()
{
    poller_->notifyAll();
    QVector<int> roles{269, 257, 258, 259, 290};
    for (const QString& name : {kExposureEnable, kGainEnable, kWhiteBalanceEnable}) {
        emit dataChanged(name, roles);
    }
    // The list grows from group to group: five roles for the enable switches, nine for the auto
    // modes, twelve for the range features. Reordering the loops would change which roles each
    // group announces.
    roles << 282 << 281 << 283 << 284;
    for (const QString& name : {kExposureAuto, kGainAuto, kWhiteBalanceAuto}) {
        emit dataChanged(name, roles);
    }
    roles << 271 << 272 << 273;
    for (const QString& name : {kTarget, kTolerance, kPercentile, kSkipFrames, kWhiteBalanceSkipFrames, kGamma}) {
        emit dataChanged(name, roles);
    }
}

}  // namespace liblumeyard
