/*
 * Ties one opened device to its feature trees, acquisition controller and host-computed features,
 * and answers reads and writes by feature name. A name goes to the host features first, then to
 * the first searched tree that has it; changes come back through the dataChanged signals. The
 * reconnect handler's callbacks update the shared link state and start or abandon the refresh
 * after a loss. Teardown is staged: requestDeletion() waits for the refresh, then the trees, then
 * the controller, then closes the device on the pool before readyForDeletion is emitted. The
 * manager is reached through its link after construction.
 */
#include "liblumeyard/Camera.h"

#include <QtConcurrent/QtConcurrentRun>

#include "liblumeyard/CameraFiles.h"
#include "CameraLog.h"
#include "LinkState.h"
#include "OpenReads.h"
#include "ReturnRefresh.h"
#include "kestrel/core/Device.h"
#include "kestrel/core/Interface.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/ReconnectHandler.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceNodeMaps.h"
#include "liblumeyard/DeviceSerialNumber.h"
#include "liblumeyard/Feature.h"
#include "liblumeyard/Features.h"
#include "liblumeyard/HostFeatures.h"

namespace liblumeyard {

namespace {

bool isSearched(const Features* tree)
{
    // Lookups by name pass over these two trees, so a name that also occurs there is answered by a
    // device or stream tree, or not at all.
    return tree->name() != QLatin1String("System") && tree->name() != QLatin1String("Interface");
}

}  // namespace

// Falls back to "n.a." both for a missing descriptor and for an SDK exception, so callers always
// get text to show.
std::string modelNameOrNa(const std::shared_ptr<kestrel::core::DeviceDescriptor>& descriptor)
{
    if (!descriptor) {
        return "n.a.";
    }
    try {
        return descriptor->ModelName();
    } catch (const kestrel::core::Exception&) {
        return "n.a.";
    }
}

Camera::Camera(std::shared_ptr<CameraManager> cameraManager, const QString& key, QObject* parent)
    : CameraInterface(parent),
      link_(cameraManager->link()),
      key_(key),
      refresh_(std::make_unique<ReturnRefresh>()),
      linkState_(std::make_shared<LinkState>())
{
    // Only the objects behind raw pointers need the catch: members already built are destroyed by
    // the language when a constructor throws.
    try {
        construct(cameraManager);
    } catch (...) {
        // No destructor runs for a camera that was never built: undo what exists.
        release();
        throw;
    }
}

// The order matters: the controller takes the host features' auto manager and gamma corrector, the
// trees take the controller, and the host features are initialized last because that step needs
// both.
void Camera::construct(const std::shared_ptr<CameraManager>& cameraManager)
{
    hostFeatures_ = new HostFeatures(this);
    const auto openDevice = device();
    controller_ =
        new AcquisitionController(openDevice, hostFeatures_->autoFeaturesManager(), hostFeatures_->gammaCorrector());
    // For a serial number 12345 the prefix is "[12345]", and the connection log line below appears
    // under "[12345] Connection".
    const std::string prefix = "[" + deviceSerialNumberOrNa(openDevice ? openDevice->sdkDevice() : nullptr) + "]";
    createFeatures(prefix, cameraManager);
    connect(hostFeatures_, &HostFeatures::dataChanged, this, &CameraInterface::dataChanged);
    for (Features* tree : trees_) {
        connect(tree, &Features::readyForDeletion, this, &Camera::onTreeReady);
    }
    connect(controller_, &AcquisitionController::readyForDeletion, this, &Camera::onControllerReady);
    // The flag is set before the signal because the destructor reads it to choose the staged path,
    // so it must already hold when a receiver learns that the camera may go.
    connect(&deletionWatcher_, &QFutureWatcher<void>::finished, this, [this] {
        readyForDeletion_ = true;
        emit readyForDeletion(key_);
    });
    // Without a data stream or an open device no reconnect callback is registered here, and so
    // nothing starts the refresh on return.
    if (controller_->hasDataStream() && openDevice) {
        connect(this, &Camera::connectionStatusChanged, openDevice.get(), &Device::onConnectionStatusChanged);
        connect(this, &Camera::connectionStatusChanged, this, &Camera::onConnectionStatusChanged);
        auto& handler = controller_->acquisitionEngine()->GetReconnectHandler();
        // Heard first: a job may hold the controller's callback while reads fail at the port.
        handler.RegisterCallbackFirst([this](bool connected) {
            linkState_->set(connected);
            if (!connected) {
                refresh_->noteLoss();
            }
        });
        handler.RegisterCallback([this, prefix](bool connected) { handleConnectionStatus(connected, prefix); });
    }
    connect(this, &Camera::pixelFormatChanged, controller_, &AcquisitionController::setInputPixelFormat);
    hostFeatures_->initialize();
}

Camera::~Camera()
{
    // The pool task may still be closing the device, and the refresh may still be reading
    // features; both must end before release() deletes the trees. The extra hold on the device is
    // taken before release() too, since it comes from the controller.
    deletionWatcher_.waitForFinished();
    refresh_->stop();
    // A staged teardown has closed the device but for the last hold: the device and its node
    // maps of thousands of nodes go on the pool, not in this pass of the event loop. A removal
    // at once closes it here, so that it opens again at once.
    std::shared_ptr<Device> held = readyForDeletion_ && controller_ != nullptr ? controller_->device() : nullptr;
    release();
    const QString key = key_;
    link_->with([&key, &held](CameraManager& manager) {
        manager.deviceManager().closeDevice(key);
        if (held) {
            // Boxed: the task's copies of its functor share the one hold, which the task lets go;
            // the manager's release of the heap waits for it.
            auto box = std::make_shared<std::shared_ptr<Device>>(std::move(held));
            manager.noteDeviceRelease(key, QtConcurrent::run([box] { box->reset(); }));
        }
    });
}

// Deletes in the reverse order of construct(): the trees hold the controller's raw pointer, so
// they go first. It also runs after a construct() that stopped partway, which works as long as
// pointers not yet set are null.
void Camera::release()
{
    for (Features* tree : trees_) {
        delete tree;
    }
    trees_.clear();
    pixelFormat_ = nullptr;
    delete controller_;
    controller_ = nullptr;
    delete hostFeatures_;
    hostFeatures_ = nullptr;
}

// The result stays null unless the manager is reached and knows the key, so callers check it. The
// returned pointer keeps the device alive while they use it.
std::shared_ptr<Device> Camera::device() const
{
    std::shared_ptr<Device> found;
    const QString key = key_;
    link_->with([&](CameraManager& manager) { found = manager.deviceManager().device(key); });
    return found;
}

std::shared_ptr<kestrel::core::DeviceDescriptor> Camera::deviceDescriptor() const
{
    std::shared_ptr<kestrel::core::DeviceDescriptor> found;
    const QString key = key_;
    link_->with([&](CameraManager& manager) { found = manager.deviceManager().findDeviceDescriptor(key); });
    return found;
}

void Camera::createFeatures(const std::string& prefix, const std::shared_ptr<CameraManager>& cameraManager)
{
    const auto openDevice = device();
    // The camera then has no trees: lookups reach the host features alone, and
    // requestTreesDeletion() goes straight to the controller.
    if (!openDevice || !openDevice->nodeMaps()) {
        return;
    }
    const auto maps = openDevice->nodeMaps();
    const auto link = cameraManager->link();
    OpenReads reads;
    auto add = [&](const QString& name, const std::shared_ptr<NodeMap>& map, const std::string& pinned = {}) {
        trees_.push_back(new Features(prefix, name, map, controller_, link, nullptr, linkState_, pinned));
    };
    add(QStringLiteral("System"), maps->systemNodeMap());
    // The interface's rows of a device describe this camera's.
    std::string deviceId;
    // A failed read of the ID leaves it empty, the same as the default argument: the interface's
    // tree is built without a pinned device and the open goes on.
    try {
        deviceId = openDevice->sdkDevice() ? openDevice->sdkDevice()->ID() : std::string();
    } catch (const std::exception&) {
        deviceId.clear();
    }
    add(QStringLiteral("Interface"), maps->interfaceNodeMap(), deviceId);
    add(QStringLiteral("Local Device"), maps->deviceNodeMap());
    add(QStringLiteral("Remote Device"), maps->remoteDeviceNodeMap());
    for (const auto& map : maps->dataStreamNodeMaps()) {
        add(QStringLiteral("DataStream"), map);
    }
    reads.settle();
    // Index 3 follows from the order of the add() calls: System 0, Interface 1, Local Device 2,
    // Remote Device 3. A tree added before the remote one would shift it.
    pixelFormat_ = trees_.at(3)->feature(QStringLiteral("PixelFormat"));
    if (pixelFormat_ != nullptr) {
        connect(pixelFormat_, &Feature::dataChanged, this, &Camera::onFeatureDataChanged);
    }
    for (Features* tree : trees_) {
        connect(tree, &Features::dataChanged, this, &CameraInterface::dataChanged);
    }
}

void Camera::onFeatureDataChanged(QString name, QVector<int> roles)
{
    if (name == QLatin1String("PixelFormat") && roles.contains(toInt(FeatureRole::ValueRole)) &&
        pixelFormat_ != nullptr) {
        emit pixelFormatChanged(pixelFormat_->data(toInt(FeatureRole::ValueRole)).toString());
    }
}

// A refresh that ran while the camera was gone read nothing or only part of its node, and
// nothing changes on the camera to refresh it again: its return reads every feature anew,
// value and access, on the pool a step at a time; a loss ends that read, the next return
// starts it over.
void Camera::onConnectionStatusChanged(bool connected)
{
    // A camera that returns while its deletion is under way must not start a new refresh, which
    // would hold features the trees are about to drop.
    if (deletionRequested_) {
        return;
    }
    if (connected) {
        refresh_->start(trees_);
    } else {
        refresh_->abandon();
    }
}

void Camera::handleConnectionStatus(bool connected, const std::string& prefix)
{
    emit connectionStatusChanged(connected);
    logLine(QStringLiteral("Camera %1").arg(connected ? QStringLiteral("connected") : QStringLiteral("disconnected")),
            prefix + " Connection", crumbix::log::Level::Warning);
}

// The first match in building order wins: Local Device, Remote Device, then the data streams. With
// two streams that share a feature name, the first one answers.
Features* Camera::searchedTree(const QString& name) const
{
    for (Features* tree : trees_) {
        if (isSearched(tree) && tree->contains(name)) {
            return tree;
        }
    }
    return nullptr;
}

void Camera::requestDeletion()
{
    if (deletionRequested_) {
        return;
    }
    // Set before the wait below, so that a reconnect in the meantime is ignored and a second
    // request returns early.
    deletionRequested_ = true;
    // The trees' features go once no read of the return's refresh holds them.
    refresh_->abandon();
    refresh_->whenIdle([this] { requestTreesDeletion(); });
}

void Camera::requestTreesDeletion()
{
    if (trees_.empty()) {
        controller_->requestDeletion();
        return;
    }
    for (Features* tree : trees_) {
        tree->requestDeletion();
    }
}

void Camera::onTreeReady()
{
    // With one data stream there are five trees, so the controller is asked on the fifth report.
    // It has to outlast them because they hold its pointer.
    if (++treesReady_ == static_cast<int>(trees_.size())) {
        controller_->requestDeletion();
    }
}

void Camera::onControllerReady()
{
    const auto link = link_;
    const QString key = key_;
    // The task captures copies of the link and the key instead of the camera, so it touches no
    // member while it closes the device off this thread.
    deletionWatcher_.setFuture(QtConcurrent::run([link, key] {
        link->with([&key](CameraManager& manager) { manager.deviceManager().closeDevice(key); });
    }));
}

QString Camera::modelName() const
{
    return QString::fromStdString(modelNameOrNa(deviceDescriptor()));
}

QString Camera::serialNumber() const
{
    return QString::fromStdString(serialNumberOrNa(deviceDescriptor()));
}

void Camera::notifyAll()
{
    hostFeatures_->notifyAll();
    for (Features* tree : trees_) {
        tree->notifyAll();
    }
}

bool Camera::hasFeature(const QString& name) const
{
    return hostFeatures_->isHostFeature(name) || searchedTree(name) != nullptr;
}

// An invalid host answer means "not mine" and passes the question on to the trees, so a valid host
// value hides a camera feature of the same name. A name nobody knows gives an invalid QVariant.
QVariant Camera::data(const QString& name, int role) const
{
    const QVariant host = hostFeatures_->data(name, role);
    if (host.isValid()) {
        return host;
    }
    const Features* tree = searchedTree(name);
    return tree != nullptr ? tree->data(name, role) : QVariant();
}

// The tree is chosen by the feature, not the selector; the selector's name is then resolved within
// that same tree.
SelectorValues Camera::selectorData(const QString& selectorName, const QVariant& selectorValue,
                                    const QString& featureName) const
{
    const Features* tree = searchedTree(featureName);
    return tree != nullptr ? tree->selectorData(selectorName, selectorValue, featureName) : SelectorValues{};
}

bool Camera::setData(const QString& name, const QVariant& value, int role)
{
    // A false from the host features, whatever its cause, sends the write on to the trees.
    if (hostFeatures_->setData(name, value, role)) {
        return true;
    }
    Features* tree = searchedTree(name);
    return tree != nullptr && tree->setData(name, value, role);
}

bool Camera::setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                             const QVariant& value, int role)
{
    Features* tree = searchedTree(featureName);
    return tree != nullptr && tree->setSelectorData(selectorName, selectorValue, featureName, value, role);
}

// Reaches tree features only: for a host feature's name without a counterpart in a tree nothing
// happens.
void Camera::notifyFeature(const QString& name, bool recursive)
{
    if (Features* tree = searchedTree(name)) {
        tree->feature(name)->notifyAll(recursive);
    }
}

void Camera::updateFeature(const QString& name, bool recursive)
{
    if (Features* tree = searchedTree(name)) {
        tree->feature(name)->update(recursive);
    }
}

bool Camera::isPollingDisabled() const
{
    for (Features* tree : trees_) {
        if (tree->name() == QLatin1String("Remote Device")) {
            return tree->isPollingDisabled();
        }
    }
    return false;
}

void Camera::setPollingDisabled(bool disabled)
{
    for (Features* tree : trees_) {
        if (tree->name() == QLatin1String("Remote Device")) {
            tree->setPollingDisabled(disabled);
        }
    }
}

void Camera::downloadFile(const QString& fileName, std::ostream& output, ProgressCallback progress)
{
    cameraFiles::download(device(), fileName, output, std::move(progress));
}

void Camera::downloadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress)
{
    cameraFiles::download(device(), fileName, hostPath, std::move(progress));
}

void Camera::uploadFile(const QString& fileName, std::istream& input, ProgressCallback progress)
{
    cameraFiles::upload(device(), fileName, input, std::move(progress));
}

void Camera::uploadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress)
{
    cameraFiles::upload(device(), fileName, hostPath, std::move(progress));
}

void Camera::deleteFile(const QString& fileName)
{
    cameraFiles::remove(device(), fileName);
}

// Throws when there is no open device with a remote node map, whereas the transfers and the
// deletion above then return without doing anything.
int64_t Camera::fileSize(const QString& fileName)
{
    return cameraFiles::size(device(), fileName);
}

int64_t Camera::maxFileSize(const QString& fileName)
{
    return cameraFiles::maxSize(device(), fileName);
}

}  // namespace liblumeyard
