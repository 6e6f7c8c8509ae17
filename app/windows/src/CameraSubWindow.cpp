/*
 * Shows one camera in a window of the area and ties the window's end to the camera's removal. The
 * constructor reads name and serial number, links the acquisition controller with the content and
 * its line items, and writes the opening lines to the journal. Since camera_ may be a proxy that
 * moves on to another camera, key_, modelName_ and journalTag_ keep what identifies this window's
 * own one. Activating the window selects its camera in the proxy; destroying it asks the manager
 * to remove the camera.
 */
#include "windows/CameraSubWindow.h"

#include "crumbix/log/Journal.h"
#include "liblumeyard/AcquisitionController.h"
#include "liblumeyard/AcquisitionMessages.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/FeatureRole.h"
#include "windows/CameraSubWindowContent.h"
#include "windows/ImageView.h"
#include "windows/LineItems.h"

CameraSubWindow::CameraSubWindow(const QString& key, liblumeyard::CameraInterface* camera,
                                 std::shared_ptr<liblumeyard::CameraManager> cameraManager, QWidget* parent)
    : QMdiSubWindow(parent),
      key_(key),
      camera_(camera),
      cameraManager_(std::move(cameraManager)),
      content_(new CameraSubWindowContent(camera, nullptr))
{
    // The proxy follows the selected camera, which is this one while the area creates it.
    journalTag_ = QStringLiteral("[%1]").arg(camera_->serialNumber()).toStdString();
    // Kept as a copy because the lines about selecting and closing are written later, when the
    // proxy may follow another camera.
    modelName_ = camera_->modelName();
    connect(this, &QMdiSubWindow::aboutToActivate, this, &CameraSubWindow::logCameraSelected);
    setWidget(content_);
    // Closing has to destroy the window, since it is the destructor that requests the camera's
    // removal.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(modelName_);
    setWindowIcon(QIcon(":/windows/subwindowCamera.png"));
    connect(content_, &CameraSubWindowContent::imageEmptyChanged, this, &CameraSubWindow::imageEmptyChanged);
    connectController();
    logCameraOpened();
}

CameraSubWindow::~CameraSubWindow()
{
    // From here on the area no longer counts this window as the camera's.
    const QString key = key_;
    // The copy above still names the camera in the removal request once the member is empty.
    key_.clear();
    cameraManager_->requestAsyncRemoval(key);
    logCameraClosed();
}

// Binds to the controller that camera_ gives at this moment, so it has to run while this camera is
// the selected one. Without a controller nothing is connected.
void CameraSubWindow::connectController()
{
    liblumeyard::AcquisitionController* controller = camera_->acquisitionController();
    if (controller == nullptr) {
        return;
    }
    LineViewItems* lines = content_->lineViewItems();
    connect(controller, &liblumeyard::AcquisitionController::imageReady, content_, &CameraSubWindowContent::setImage);
    connect(controller, &liblumeyard::AcquisitionController::dataChanged, lines, &LineViewItems::onDataChanged);
    // With the connection before it this makes a two-way link: the controller's changes reach the
    // line items, and theirs go back to it.
    connect(lines, &LineViewItems::dataChanged, controller, &liblumeyard::AcquisitionController::onDataChanged);
    connect(controller, &liblumeyard::AcquisitionController::acquisitionChanged, lines,
            &LineViewItems::acquisitionStarted);
    // The profile docks ask a newly selected camera for its profiles before its window exists,
    // so the window starts from what the camera was asked last, not from its echo.
    namespace messages = liblumeyard::messages;
    lines->onDataChanged(
        messages::echoMessage(messages::kCollectHorizontalLineData, controller->collectsHorizontalLineData()));
    lines->onDataChanged(
        messages::echoMessage(messages::kCollectVerticalLineData, controller->collectsVerticalLineData()));
    // An acquisition already running was started before the connection above existed, so its start
    // is passed on by hand.
    if (controller->isAcquisitionRunning()) {
        lines->acquisitionStarted(true);
    }
}

void CameraSubWindow::log(const QString& message) const
{
    crumbix::log::Journal::Instance().Log(message.toStdString(), journalTag_, "", "", crumbix::log::Level::Info, 0);
}

void CameraSubWindow::logCameraOpened() const
{
    // The values are read through camera_, so they are this camera's only while the proxy follows
    // it, as during construction.
    const int value = liblumeyard::toInt(liblumeyard::FeatureRole::ValueRole);
    log(QStringLiteral("Opened camera %1").arg(modelName_));
    log(QStringLiteral("TL Vendor: %1").arg(camera_->data("TLVendorName", value).toString()));
    log(QStringLiteral("TL Name: %1").arg(camera_->data("TLDisplayName", value).toString()));
    log(QStringLiteral("TL Version: %1").arg(camera_->data("TLVersion", value).toString()));
    log(QStringLiteral("Device Firmware Version: %1").arg(camera_->data("DeviceFirmwareVersion", value).toString()));
}

void CameraSubWindow::logCameraSelected()
{
    // If camera_ is no proxy there is nothing to switch; the cast gives null and only the journal
    // line is written.
    if (auto* proxy = qobject_cast<liblumeyard::CameraProxy*>(camera_)) {
        proxy->selectCamera(key_);
    }
    log(QStringLiteral("Selected camera %1").arg(modelName_));
}

void CameraSubWindow::logCameraClosed() const
{
    log(QStringLiteral("Closed camera %1").arg(modelName_));
}

AnnotationOverlay* CameraSubWindow::annotationOverlay() const
{
    return content_->annotationOverlay();
}

QImage CameraSubWindow::imageWithAnnotations() const
{
    return content_->imageWithAnnotations();
}

ImageZoom* CameraSubWindow::imageZoom() const
{
    return content_->imageZoom();
}

bool CameraSubWindow::isImageEmpty() const
{
    return content_->isImageEmpty();
}
