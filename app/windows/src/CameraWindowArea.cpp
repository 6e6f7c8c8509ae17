/*
 * Keeps one sub-window per camera, with a checkable action for each, in step with the camera
 * manager. A selected camera gets its window activated, and created first if there is none; a
 * camera about to be removed loses its menu action, and once removed its window is closed. The key
 * links these parts: windows are found by it, and actions carry it as their data. Selecting also
 * runs the other way, from a triggered action to the proxy. If opening fails, window and action
 * are deleted, the device is closed and the camera's removal is requested.
 */
#include "windows/CameraWindowArea.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QPointer>

#include "crumbix/CustomException.h"
#include "crumbix/log/Journal.h"
#include "kestrel/core/Device.h"
#include "liblumeyard/CameraManager.h"
#include "liblumeyard/CameraProxy.h"
#include "liblumeyard/Device.h"
#include "liblumeyard/DeviceSerialNumber.h"
#include "windows/CameraSubWindow.h"

namespace {

// The model name of a device that may already be closed, or "n.a.".
std::string modelNameOrNa(const std::shared_ptr<kestrel::core::Device>& device) noexcept
{
    if (!device) {
        return "n.a.";
    }
    // The function is noexcept, so an exception that got past the catch would end the program.
    try {
        return device->ModelName();
    } catch (...) {
        return "n.a.";
    }
}

}  // namespace

CameraWindowArea::CameraWindowArea(QMenu* cameraWindowsMenu, liblumeyard::CameraInterface* camera,
                                   std::shared_ptr<liblumeyard::CameraManager> cameraManager, QWidget* parent)
    : QMdiArea(parent),
      cameraWindowsMenu_(cameraWindowsMenu),
      camera_(camera),
      cameraManager_(std::move(cameraManager)),
      actionGroup_(new QActionGroup(this))
{
    setViewMode(QMdiArea::TabbedView);
    setTabsClosable(true);
    setTabsMovable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* manager = cameraManager_.get();
    // The handles are kept so that the destructor can cut these connections first, before the
    // windows go and request removals from the manager.
    managerConnections_ << connect(manager, &liblumeyard::CameraManager::cameraSelected, this,
                                   &CameraWindowArea::activateCameraSubWindow)
                        << connect(manager, &liblumeyard::CameraManager::cameraAboutToBeRemoved, this,
                                   &CameraWindowArea::onCameraAboutToBeRemoved)
                        << connect(manager, &liblumeyard::CameraManager::cameraRemoved, this,
                                   &CameraWindowArea::removeCameraSubWindow);
}

CameraWindowArea::~CameraWindowArea()
{
    for (const QMetaObject::Connection& connection : managerConnections_) {
        disconnect(connection);
    }
    // The sub-windows go with the base classes, when this object is no longer a window area:
    // their state changes must not reach its slots then.
    for (QMdiSubWindow* window : subWindowList()) {
        disconnect(window, nullptr, this, nullptr);
    }
}

CameraSubWindow* CameraWindowArea::findCameraSubWindow(const QString& key) const
{
    for (QMdiSubWindow* window : subWindowList(QMdiArea::CreationOrder)) {
        // Windows of other kinds may be in the area too; the cast gives null for them and they are
        // passed over.
        auto* camera = qobject_cast<CameraSubWindow*>(window);
        if (camera != nullptr && camera->hasKey(key)) {
            return camera;
        }
    }
    return nullptr;
}

CameraSubWindow* CameraWindowArea::createCameraSubWindow(const QString& key)
{
    return new CameraSubWindow(key, camera_, cameraManager_, this);
}

bool CameraWindowArea::addCameraSubWindow(const QString& key)
{
    QString error;
    // Both pointers turn null when their object is deleted, so the clean-up after a failure can
    // delete them whatever stage was reached and whoever deleted them before.
    QPointer<CameraSubWindow> window;
    QPointer<QAction> action;
    try {
        window = createCameraSubWindow(key);
        connect(window, &QMdiSubWindow::windowStateChanged, this, &CameraWindowArea::onWindowStateChanged);
        addSubWindow(window, Qt::SubWindow);
        action = new QAction(camera_->modelName(), actionGroup_);
        action->setCheckable(true);
        // The group is exclusive, so checking this action unchecks the one of the camera before.
        action->setChecked(true);
        // onCameraAboutToBeRemoved and checkCameraSubWindowAction find the action again by this
        // key.
        action->setData(QVariant::fromValue(key));
        connect(action, &QAction::triggered, this, [this, key] {
            if (auto* proxy = qobject_cast<liblumeyard::CameraProxy*>(camera_)) {
                proxy->selectCamera(key);
            }
        });
        if (cameraWindowsMenu_ != nullptr) {
            cameraWindowsMenu_->addAction(action);
        }
        window->show();
    } catch (const crumbix::CustomModuleException& e) {
        // Its what() carries the status and module id; the user reads the message alone.
        error = QString::fromStdString(e.Text());
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (error.isEmpty()) {
        return true;
    }
    // Deleting the action also takes it out of the menu and the group.
    delete action.data();
    delete window.data();
    reportOpenFailure(key, error);
    return false;
}

void CameraWindowArea::reportOpenFailure(const QString& key, const QString& error)
{
    // The device is fetched before closeDevice below, because the journal entry still needs its
    // serial number and model name.
    std::shared_ptr<liblumeyard::Device> device = cameraManager_->deviceManager().device(key);
    const std::shared_ptr<kestrel::core::Device> sdkDevice = device ? device->sdkDevice() : nullptr;
    const std::string title = "[" + liblumeyard::deviceSerialNumberOrNa(sdkDevice) + "]";
    const QString message =
        QStringLiteral("Couldn't open device %1: %2").arg(QString::fromStdString(modelNameOrNa(sdkDevice)), error);
    crumbix::log::Journal::Instance().Log(message.toStdString(), title, "", "", crumbix::log::Level::Error, 0);
    // The removal request that follows is needed here as well as in the window's destructor: a
    // window whose constructor threw never runs that destructor.
    cameraManager_->deviceManager().closeDevice(key);
    // A camera whose device is closed must not stay in the manager.
    cameraManager_->requestAsyncRemoval(key);
}

void CameraWindowArea::activateCameraSubWindow(QString key)
{
    CameraSubWindow* window = findCameraSubWindow(key);
    if (window == nullptr) {
        addCameraSubWindow(key);
        // Looked up again to learn whether adding worked. A failure has been reported by then, so
        // there is only nothing to activate.
        window = findCameraSubWindow(key);
        if (window == nullptr) {
            return;
        }
    }
    setActiveSubWindow(window);
}

void CameraWindowArea::onCameraAboutToBeRemoved(QString key)
{
    if (cameraWindowsMenu_ == nullptr) {
        return;
    }
    for (QAction* action : cameraWindowsMenu_->actions()) {
        // Actions without data give an empty string here, so entries of another kind do not match
        // a camera's key.
        if (action->data().toString() == key) {
            cameraWindowsMenu_->removeAction(action);
            // Out of the menu it has no use; it must not stay in the exclusive group either.
            action->deleteLater();
            return;
        }
    }
}

void CameraWindowArea::removeCameraSubWindow(QString key)
{
    if (CameraSubWindow* window = findCameraSubWindow(key)) {
        // Closing deletes the window, and its destructor requests the removal once more. By then
        // it has given up its key, so a further call for that camera finds no window and goes on
        // to the count below.
        window->close();
        return;
    }
    int left = 0;
    for (QMdiSubWindow* window : subWindowList()) {
        auto* camera = qobject_cast<CameraSubWindow*>(window);
        // Counts the windows that will remain: those of other kinds and the camera windows not yet
        // closing. Of three camera windows with two closing, one is left, and the area goes back
        // to tabs.
        left += camera == nullptr || !camera->isClosing() ? 1 : 0;
    }
    if (left <= 1) {
        setViewMode(QMdiArea::TabbedView);
    }
}

void CameraWindowArea::checkCameraSubWindowAction(QMdiSubWindow* subWindow)
{
    auto* camera = qobject_cast<CameraSubWindow*>(subWindow);
    if (camera == nullptr) {
        return;
    }
    for (QAction* action : actionGroup_->actions()) {
        if (camera->hasKey(action->data().toString())) {
            // setChecked emits toggled but not triggered, so marking the action does not select
            // the camera a second time.
            action->setChecked(true);
            return;
        }
    }
}

void CameraWindowArea::cascadeCameraSubWindows()
{
    // Cascading arranges free windows, so the tabs have to be left first.
    setViewMode(QMdiArea::SubWindowView);
    cascadeSubWindows();
}

void CameraWindowArea::tileCameraSubWindows()
{
    setViewMode(QMdiArea::SubWindowView);
    tileSubWindows();
}

void CameraWindowArea::tabCameraSubWindows()
{
    // setViewMode does nothing when the mode is already set. The detour makes the switch to tabs
    // take effect even if the area shows tabs now.
    setViewMode(QMdiArea::SubWindowView);
    setViewMode(QMdiArea::TabbedView);
}

// Maximizing one free window turns the whole area to tabs. Only the step into the maximized state
// counts: a window that was maximized before and merely becomes active changes nothing.
void CameraWindowArea::onWindowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState)
{
    // Tabs show every window maximized; switching modes there would re-activate the old tab.
    if (viewMode() != QMdiArea::TabbedView && !oldState.testFlag(Qt::WindowMaximized) &&
        newState.testFlag(Qt::WindowMaximized)) {
        setViewMode(QMdiArea::SubWindowView);
        setViewMode(QMdiArea::TabbedView);
    }
}
