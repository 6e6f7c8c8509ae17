/*
 * Builds the main window around one camera manager and a proxy that stands for the selected
 * camera. The constructor creates the sub-window area, the tool bars and the use cases behind the
 * menu actions, then adds what the plug-ins offer, and restores the saved layout last. From then
 * on the signals of manager and proxy decide which actions are enabled. Closing may take several
 * passes through closeEvent(), because a running transfer and pending image saves can each put it
 * off. The destructor takes things down in a fixed order, since many parts hold plain pointers to
 * one another.
 */
#include "shell/MainWindow.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <framework/CameraInterface.h>
#include <framework/CameraManagerInterface.h>
#include <framework/DialogInterface.h>
#include <framework/DockWidgetInterface.h>
#include <framework/JsonInterface.h>
#include <framework/MenuInterface.h>
#include <framework/PluginManager.h>
#include <framework/Settings.h>
#include <framework/StoredGroup.h>
#include <framework/ToolBarInterface.h>
#include <framework/ViewStates.h>
#include <liblumeyard/AcquisitionController.h>
#include <liblumeyard/Camera.h>
#include <liblumeyard/CameraManager.h>
#include <liblumeyard/CameraProxy.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <windows/AnnotationOverlay.h>
#include <windows/AnnotationStorageUseCase.h>
#include <windows/AnnotationToolBars.h>
#include <windows/AnnotationToolButtons.h>
#include <windows/CameraSubWindow.h>
#include <windows/CameraWindowArea.h>
#include <windows/SaveImageSequenceUseCase.h>
#include <windows/SaveImageUseCase.h>
#include <windows/SavesOnClose.h>

#include "shell/AcquisitionToolButton.h"
#include "shell/FileAccessUseCase.h"
#include "shell/NoDisplayUseCase.h"
#include "shell/SaveToolBar.h"
#include "shell/ZoomToolBar.h"
#include "ui_MainWindow.h"

namespace {

// Saving and restoring share these names; after a change to one, what was stored under the old
// name is no longer found.
const QString kSettingsGroup = QStringLiteral("mainwindow");
const QString kGeometry = QStringLiteral("geometry");
const QString kState = QStringLiteral("state");
// How long closing waits for a running device file transfer to stop at its next chunk.
constexpr int kTransferStopMs = 3000;
// How long the status bar keeps a word of the image savers.
constexpr int kSaveMessageMs = 5000;

// Gives null when the plug-in is unknown, has no instance, or does not implement the interface.
// Callers treat the three alike, as a plug-in that is not there.
template <typename T>
T* pluginInterface(const liblumeyard::PluginManager& manager, const QString& key)
{
    const auto found = manager.plugins().find(key);
    if (found == manager.plugins().end() || found.value()->instance == nullptr) {
        return nullptr;
    }
    return qobject_cast<T*>(found.value()->instance);
}

// One of the four sides, which is all a main window places tool bars and docks on.
bool isSide(int area)
{
    // Takes an int because Qt gives tool bar areas and dock areas the same values: left 1, right
    // 2, top 4, bottom 8. A combination such as 3 is refused, and so is 0.
    return area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea || area == Qt::TopToolBarArea ||
           area == Qt::BottomToolBarArea;
}

// The plug-in's docks; an answer the window cannot place throws, so that the plug-in is left
// out as one whose call failed.
QMap<QDockWidget*, Qt::DockWidgetArea> placeableDocks(DockWidgetInterface* plugin)
{
    // The whole map is checked before it is returned, so a plug-in with one bad entry has none of
    // its docks placed.
    const QMap<QDockWidget*, Qt::DockWidgetArea> docks = plugin->getDockWidgets();
    for (auto it = docks.begin(); it != docks.end(); ++it) {
        if (it.key() == nullptr) {
            throw std::runtime_error("it gave a dock widget that is none");
        }
        if (!isSide(it.value())) {
            throw std::runtime_error("it gave the dock area " + std::to_string(it.value()) + ", which is no side");
        }
    }
    return docks;
}

}  // namespace

MainWindow::MainWindow(const std::shared_ptr<liblumeyard::PluginManager>& pluginManager, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()), pluginManager_(pluginManager)
{
    // The manager and the proxy come first, because nearly everything created below is handed one
    // of them.
    cameraManager_ = std::make_shared<liblumeyard::CameraManager>();
    cameraProxy_ = new liblumeyard::CameraProxy(cameraManager_, this);
    ui_->setupUi(this);

    // The area connects to the camera manager first, so a selected camera has its sub-window
    // before the window looks for it.
    cameraWindowArea_ = new CameraWindowArea(ui_->menuCameraWindows, cameraProxy_, cameraManager_, this);
    connect(ui_->actionCascade, &QAction::triggered, cameraWindowArea_, &CameraWindowArea::cascadeCameraSubWindows);
    connect(ui_->actionTile, &QAction::triggered, cameraWindowArea_, &CameraWindowArea::tileCameraSubWindows);
    connect(ui_->actionTab, &QAction::triggered, cameraWindowArea_, &CameraWindowArea::tabCameraSubWindows);
    setCentralWidget(cameraWindowArea_);

    connect(cameraManager_.get(), &liblumeyard::CameraManager::cameraAdded, this, &MainWindow::onCameraCountChanged);
    connect(cameraManager_.get(), &liblumeyard::CameraManager::cameraRemoved, this, &MainWindow::onCameraCountChanged);
    // Connected before setupUseCases() connects followSelectedCamera() to the same signal. The
    // order counts: this slot enables the file access action for any camera, and the later one
    // narrows that to cameras with the feature.
    connect(cameraProxy_, &liblumeyard::CameraProxy::cameraChanged, this, &MainWindow::onCameraChanged);
    connect(cameraManager_.get(), &liblumeyard::CameraManager::cameraSelected, this, &MainWindow::onCameraSelected);

    setupToolBars();
    setupUseCases();
    addPluginMenusAndDockWidgets();
    connectPlugins();
    // Comes after all tool bars and docks are in place, because restoreState() can only arrange
    // those that the window already has.
    restoreSettings();
    setWindowTitle(QApplication::applicationName() +
                   QStringLiteral(" -- DEPRECATED -- will be removed with the next version"));
}

MainWindow::~MainWindow()
{
    // The cameras go while everything that follows them still exists: the camera model is the
    // last owner of staged teardowns, and its destruction waits for them.
    fileAccess_.reset();
    noDisplay_.reset();
    disconnect(imageEmptyConnection_);
    // Removing the cameras emits signals, and the slots of this window must not run while it is
    // being taken apart.
    cameraManager_->disconnect(this);
    cameraProxy_->disconnect(this);
    cameraManager_->removeAllCameras();
    // The sub-windows use the proxy until they go; they go now, while the camera model is
    // still whole, and without reporting their activations to the tool bars on the way.
    QObject::disconnect(cameraWindowArea_, &QMdiArea::subWindowActivated, nullptr, nullptr);
    delete cameraWindowArea_;
    cameraWindowArea_ = nullptr;
    // It holds plain pointers to both image savers and the annotation storage, so it goes before
    // them.
    savesOnClose_.reset();
    annotationStorage_.reset();
    saveImageWithOverlay_.reset();
    // Goes before the image sequence use case, to which setupUseCases() gave it a plain pointer.
    saveImage_.reset();
    saveImageSequence_.reset();
    // Deleted by hand, although the window is its parent, so that it goes before the manager it
    // was built on.
    delete cameraProxy_;
    cameraProxy_ = nullptr;
    cameraManager_.reset();
    ui_.reset();
}

void MainWindow::setupToolBars()
{
    acquisitionButton_ = new AcquisitionToolButton(
        AcquisitionModeActions{ui_->actionContinuous, ui_->actionSingleFrame, ui_->actionMultiFrame}, cameraProxy_);
    // insertWidget() puts the button in front of the given action, here the one that switches the
    // display off.
    ui_->mainToolBar->insertWidget(ui_->actionNoDisplay, acquisitionButton_);
    zoomToolBar_ = new ZoomToolBar(
        ZoomToolBarItems{ui_->zoomToolBar, ui_->actionZoomIn, ui_->actionZoomOut, ui_->actionZoomNormalSize,
                         ui_->actionZoomToFit, ui_->menuZoom, cameraWindowArea_},
        cameraProxy_, this);

    // This plug-in's tool bar has a fixed place in front of the main tool bar; the others choose
    // their side themselves.
    ToolBarInterface* moduleTree =
        pluginInterface<ToolBarInterface>(*pluginManager_, QStringLiteral("quovera.Lumeyard.ModuleTreePlugin"));
    // An exception from the lambda counts as a failed call of that plug-in, which is then left
    // out, while a null tool bar just means that it has none.
    pluginManager_->forEachInterface<ToolBarInterface>("getToolBar", [&](ToolBarInterface* plugin) {
        QToolBar* toolBar = plugin->getToolBar();
        if (toolBar == nullptr) {
            return;
        }
        // If the module tree is not loaded, moduleTree is null and no plug-in matches it.
        if (plugin == moduleTree) {
            insertToolBar(ui_->mainToolBar, toolBar);
            return;
        }
        const Qt::ToolBarArea area = plugin->getToolBarArea();
        if (!isSide(area)) {
            throw std::runtime_error("it gave the tool bar area " + std::to_string(area) + ", which is no side");
        }
        addToolBar(area, toolBar);
    });
    // Behind the plug-ins' tool bars.
    saveToolBar_ =
        new SaveToolBar(SaveToolBarItems{ui_->saveToolBar, ui_->actionSaveImage, cameraWindowArea_}, cameraProxy_);
    // For a tool bar that the window already has, addToolBar() moves it to the end of the area.
    // The save bar, the timestamp bar and the annotation bar therefore follow the plug-ins' bars
    // in that order.
    addToolBar(Qt::TopToolBarArea, ui_->saveToolBar);
    setupAnnotationToolBars();
}

void MainWindow::setupAnnotationToolBars()
{
    auto* shapes =
        new AnnotationToolButton(ui_->actionDrawFreeHandLine, ui_->actionDrawLine, ui_->actionDrawRectangle,
                                 ui_->actionDrawCircle, ui_->actionSelectLineWidth, ui_->actionThinLine,
                                 ui_->actionNormalLine, ui_->actionBoldLine, cameraWindowArea_, cameraProxy_);
    auto* text =
        new AnnotationTextToolButton(ui_->actionDrawText, ui_->actionSelectFont, cameraWindowArea_, cameraProxy_);
    auto* measurement = new AnnotationMeasurementToolButton(ui_->actionDrawMeasurement, ui_->actionSetConversionFactor,
                                                            cameraWindowArea_, cameraProxy_);
    // Each button goes in front of the colour action, so the bar shows them in the order of the
    // list: shapes, text, measurement, then colour. The casts give the list one common element
    // type.
    for (QToolButton* button :
         {static_cast<QToolButton*>(shapes), static_cast<QToolButton*>(text), static_cast<QToolButton*>(measurement)}) {
        ui_->annotationToolBar->insertWidget(ui_->actionSelectColor, button);
    }
    auto* timestamp = new AnnotationTimestampToolButton(
        ui_->actionShowTimestamp, ui_->actionTimestampPositionUpperLeft, ui_->actionTimestampPositionUpperRight,
        ui_->actionTimestampPositionLowerLeft, ui_->actionTimestampPositionLowerRight, cameraWindowArea_, cameraProxy_);
    ui_->crosshairTimestampToolBar->insertWidget(ui_->actionShowCrosshair, timestamp);
    crosshairTimestampToolBar_ = std::make_unique<CrosshairTimestampToolBar>(
        ui_->crosshairTimestampToolBar, timestamp, ui_->actionShowCrosshair, cameraWindowArea_, cameraProxy_);
    // Placed before the annotation bar, and so in front of it.
    addToolBar(Qt::TopToolBarArea, ui_->crosshairTimestampToolBar);
    annotationToolBar_ =
        std::make_unique<AnnotationToolBar>(ui_->annotationToolBar, shapes, text, measurement,
                                            ui_->actionDeleteAllAnnotations, ui_->actionSelectColor, cameraWindowArea_);
    addToolBar(Qt::TopToolBarArea, ui_->annotationToolBar);
}

void MainWindow::setupUseCases()
{
    // Created before the image saver, which gets a pointer to it two steps later.
    saveImageSequence_ = std::make_unique<SaveImageSequenceUseCase>(this);
    connect(ui_->actionSaveImageSequence, &QAction::triggered, this, &MainWindow::onSaveImageSequenceTriggered);
    saveImage_ = std::make_unique<SaveImageUseCase>(0, this);
    saveImage_->setSaveImageSequenceUseCase(saveImageSequence_.get());
    connect(ui_->actionSaveImage, &QAction::triggered, this, &MainWindow::onImageSaveTriggered);
    saveImageWithOverlay_ = std::make_unique<SaveImageUseCase>(1, this);
    connect(ui_->actionSaveImageWithAnnotations, &QAction::triggered, this,
            &MainWindow::onImageSaveWithOverlayTriggered);
    // Both savers report through the status bar, where a newer message replaces an older one.
    for (SaveImageUseCase* saver : {saveImage_.get(), saveImageWithOverlay_.get()}) {
        connect(saver, &SaveImageUseCase::statusMessage, this,
                [this](const QString& text) { statusBar()->showMessage(text, kSaveMessageMs); });
    }
    annotationStorage_ = std::make_unique<AnnotationStorageUseCase>(this);
    // It gets plain pointers to the savers and the storage, which therefore must exist by now and
    // outlive it.
    savesOnClose_ = std::make_unique<SavesOnClose>(
        QList<SaveImageUseCase*>{saveImage_.get(), saveImageWithOverlay_.get()}, annotationStorage_.get(), this);
    connect(ui_->actionSaveAnnotations, &QAction::triggered, this, &MainWindow::onAnnotationSaveTriggered);
    connect(ui_->actionLoadAnnotations, &QAction::triggered, this, &MainWindow::onAnnotationLoadTriggered);
    // The transfer holds the device of the camera selected when it starts.
    std::weak_ptr<liblumeyard::CameraManager> manager = cameraManager_;
    fileAccess_ = std::make_unique<FileAccessUseCase>(cameraProxy_, this, [manager] {
        const auto held = manager.lock();
        liblumeyard::Camera* camera = held ? held->selectedCamera() : nullptr;
        return camera != nullptr ? camera->device() : std::shared_ptr<liblumeyard::Device>();
    });
    connect(ui_->actionDeviceFileAccess, &QAction::triggered, this, &MainWindow::onDeviceFileAccessTriggered);
    noDisplay_ = std::make_unique<NoDisplayUseCase>(cameraProxy_, this);
    // Connected to toggled, not triggered, so setChecked() in followSelectedCamera() reaches
    // setNoDisplay() as well whenever it changes the check mark.
    connect(ui_->actionNoDisplay, &QAction::toggled, noDisplay_.get(), &NoDisplayUseCase::setNoDisplay);
    connect(cameraProxy_, &liblumeyard::CameraProxy::cameraChanged, this, &MainWindow::followSelectedCamera);
}

// Brings the actions in line with the newly selected camera. It runs after onCameraChanged(),
// which has already enabled the file access action for any camera.
void MainWindow::followSelectedCamera(liblumeyard::CameraInterface* camera)
{
    if (camera == nullptr || camera->key().isEmpty()) {
        ui_->actionNoDisplay->setChecked(false);
        return;
    }
    // The check mark means "no display", hence the negation of what the use case reports.
    ui_->actionNoDisplay->setChecked(!noDisplay_->isDisplayEnabled());
    ui_->actionDeviceFileAccess->setEnabled(cameraProxy_->hasFeature(QStringLiteral("FileAccessControl")));
}

void MainWindow::addPluginMenusAndDockWidgets()
{
    pluginManager_->forEachInterface<MenuInterface>("getMenu", [this](MenuInterface* plugin) {
        // A plug-in without a menu returns null. The others go in front of the View menu, in the
        // order in which the manager visits the plug-ins.
        if (QMenu* menu = plugin->getMenu()) {
            menuBar()->insertMenu(ui_->menuView->menuAction(), menu);
        }
    });
    pluginManager_->forEachInterface<DockWidgetInterface>("getDockWidgets", [this](DockWidgetInterface* plugin) {
        const QMap<QDockWidget*, Qt::DockWidgetArea> docks = placeableDocks(plugin);
        for (auto it = docks.begin(); it != docks.end(); ++it) {
            addDockWidget(it.value(), it.key());
            // Qt keeps this action's check mark in step with the dock, so the menu needs no code
            // of its own to show or hide it.
            ui_->menuDockedWindows->addAction(it.key()->toggleViewAction());
        }
    });
}

void MainWindow::connectPlugins()
{
    // The leading colons pick the plug-in interface from the global namespace, not the liblumeyard
    // class of the same name. Plug-ins get the proxy and not a single camera, so they are handed
    // it once and follow the selection through it.
    pluginManager_->forEachInterface<::CameraInterface>(
        "setCamera", [this](::CameraInterface* plugin) { plugin->setCamera(cameraProxy_); });
    pluginManager_->forEachInterface<CameraManagerInterface>(
        "setCameraManager", [this](CameraManagerInterface* plugin) { plugin->setCameraManager(cameraManager_); });
    pluginManager_->withInterface<DialogInterface>(QStringLiteral("quovera.Lumeyard.AboutDialogPlugin"), "getAction",
                                                   [this](DialogInterface* about) {
                                                       if (QAction* action = about->getAction(this)) {
                                                           ui_->menuHelp->addAction(action);
                                                       }
                                                   });
    // Optional: without this plug-in nothing is connected. qOverload picks the variant of
    // dataChanged that carries a JSON object.
    if (auto* monitor = pluginInterface<JsonInterface>(*pluginManager_,
                                                       QStringLiteral("quovera.Lumeyard.PerformanceMonitorPlugin"))) {
        connect(cameraProxy_, qOverload<QJsonObject>(&liblumeyard::CameraProxy::dataChanged), monitor,
                &JsonInterface::onDataChanged);
    }
}

void MainWindow::restoreSettings()
{
    const StoredGroup stored(kSettingsGroup);
    const QByteArray geometry = stored.viewState(kGeometry, viewstates::geometryFits);
    // An empty value means there is nothing to restore and is no error. Only a value that Qt
    // itself turns down is refused in the store.
    if (!geometry.isEmpty() && !restoreGeometry(geometry)) {
        stored.refuse(kGeometry);
    }
    const QByteArray state =
        stored.viewState(kState, [](const QByteArray& bytes) { return viewstates::mainWindowStateFits(bytes, 0); });
    // The 0 is a layout version and must be the same as in saveState(0), or restoreState() turns
    // the bytes down.
    if (!state.isEmpty() && !restoreState(state, 0)) {
        stored.refuse(kState);
    } else if (onScreenSize()) {
        // A maximised or full-screen window does not have its final size yet. The docks were just
        // arranged for a smaller one, so the state is kept and resizeEvent() applies it again.
        screenSizeState_ = state;
    }
    if (onScreenSize()) {
        // Kept for saveSettings(), so that the size for leaving the maximised state survives a
        // session in which the window stays maximised.
        restoredNormalGeometry_ = viewstates::normalGeometryOf(geometry);
    }
}

bool MainWindow::onScreenSize() const
{
    // True for maximised as well as for full screen, the two states in which the screen sets the
    // size.
    return (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
}

void MainWindow::saveSettings()
{
    QByteArray geometry = saveGeometry();
    // While the window fills the screen, the normal geometry read at the start is put back into
    // the saved bytes. changeEvent() clears it once the window has left that state, since it is
    // out of date from then on.
    if (onScreenSize()) {
        geometry = viewstates::withNormalGeometry(geometry, restoredNormalGeometry_);
    }
    Settings::instance().setValues(kSettingsGroup, {{kGeometry, geometry}, {kState, saveState(0)}});
}

// Can run several times for one close. With a transfer running, the first pass is ignored and asks
// it to stop; its callback, after 3000 ms at the latest if the transfer has its own device, calls
// close() again. That pass may be held by pending image saves, which call close() once more. Only
// a pass that nothing holds stores the settings and removes the cameras.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // A running transfer is asked to stop first, and the window closes once it has. Should it
    // not stop in time, the window closes anyway when the transfer holds its own device, which
    // then outlives the removal of the cameras.
    if (fileAccess_->isBusy() && !transferStopped_) {
        event->ignore();
        // Further clicks on the close button during the wait are ignored, and do not ask for a
        // second stop.
        if (!stoppingTransfer_) {
            stoppingTransfer_ = true;
            statusBar()->showMessage(tr("Stopping the device file transfer before closing."));
            fileAccess_->stopOperation(kTransferStopMs, [this] {
                // Lets the next pass through even if the time ran out and the transfer is still
                // busy; without it the window would wait again.
                transferStopped_ = true;
                close();
            });
        }
        return;
    }
    // Images the user asked to save are written first, or given up by the user.
    if (savesOnClose_->holdsClose([this] { close(); })) {
        event->ignore();
        return;
    }
    saveSettings();
    cameraManager_->removeAllCameras();
    QMainWindow::closeEvent(event);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The user has given the window a size of its own, so the one remembered from the last session
    // no longer counts.
    if (event->type() == QEvent::WindowStateChange && !onScreenSize()) {
        restoredNormalGeometry_ = QRect();
    }
    // ui_ is null once the destructor has released it. retranslateUi() can set the title from the
    // form, so the title composed in the constructor is kept and put back.
    if (event->type() == QEvent::LanguageChange && ui_) {
        const QString title = windowTitle();
        ui_->retranslateUi(this);
        setWindowTitle(title);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The first resize of the shown window is the one to its maximised or full-screen size; a
    // later one is the user's, or the screen's, and keeps the docks as they are then.
    if (screenSizeState_.isEmpty() || !isVisible()) {
        return;
    }
    // Taken out before use, so it is applied once at most. If the window has left the screen size
    // by now, the state is dropped, because it was restored at the start already.
    const QByteArray state = std::exchange(screenSizeState_, QByteArray());
    if (onScreenSize()) {
        restoreState(state, 0);
    }
}

// No connect() names this slot: setupUi() ties it to actionResetDockedWindows by its name, so
// renaming either one cuts the link without a compile error.
void MainWindow::on_actionResetDockedWindows_triggered()
{
    pluginManager_->forEachInterface<DockWidgetInterface>("getDockWidgets", [this](DockWidgetInterface* plugin) {
        const QMap<QDockWidget*, Qt::DockWidgetArea> docks = placeableDocks(plugin);
        for (auto it = docks.begin(); it != docks.end(); ++it) {
            QDockWidget* dock = it.key();
            // removeDockWidget() also hides the dock, and adding it again does not show it. After
            // a reset only the two docks named below are visible for certain; the others can be
            // opened from the menu.
            removeDockWidget(dock);
            addDockWidget(it.value(), dock);
            dock->setFloating(false);
            if (dock->objectName() == QLatin1String("PropertyDockWidget") ||
                dock->objectName() == QLatin1String("ModuleDockWidget")) {
                dock->show();
            }
        }
    });
}

void MainWindow::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    const bool hasCamera = camera != nullptr && !camera->key().isEmpty();
    ui_->menuAcquisitionMode->setEnabled(hasCamera);
    // Preliminary: followSelectedCamera() runs next on the same signal and disables this again if
    // the camera has no file access.
    ui_->actionDeviceFileAccess->setEnabled(hasCamera);
    ui_->actionNoDisplay->setEnabled(hasCamera);
    // The image actions are only switched off here. Whether they can be used depends on the
    // sub-window having an image, which onCameraSelected() and onImageEmptyChanged() decide.
    if (!hasCamera) {
        setImageActionsEnabled(false);
    }
}

void MainWindow::setImageActionsEnabled(bool enabled)
{
    for (QAction* action : {ui_->actionSaveImage, ui_->actionSaveImageWithAnnotations, ui_->actionSaveAnnotations,
                            ui_->actionLoadAnnotations}) {
        action->setEnabled(enabled);
    }
}

void MainWindow::onCameraSelected(QString key)
{
    CameraSubWindow* window = cameraWindowArea_->findCameraSubWindow(key);
    // The window followed before must not go on switching actions that now belong to another
    // camera.
    disconnect(imageEmptyConnection_);
    imageEmptyConnection_ = {};
    if (window == nullptr) {
        return;
    }
    imageEmptyConnection_ =
        connect(window, &CameraSubWindow::imageEmptyChanged, this, &MainWindow::onImageEmptyChanged);
    // The signal only tells of later changes, so the present state is taken over by hand.
    setImageActionsEnabled(!window->isImageEmpty());
}

void MainWindow::onImageEmptyChanged(bool empty)
{
    setImageActionsEnabled(!empty);
}

// Null when no camera is selected or the selected one has no sub-window; the slots below test for
// it and then do nothing.
CameraSubWindow* MainWindow::selectedSubWindow() const
{
    const QString key = cameraProxy_->key();
    return key.isEmpty() ? nullptr : cameraWindowArea_->findCameraSubWindow(key);
}

void MainWindow::onImageSaveTriggered()
{
    liblumeyard::AcquisitionController* controller = cameraProxy_->acquisitionController();
    // The action is disabled while there is no image, so its state stands for "there is something
    // to save".
    if (!ui_->actionSaveImage->isEnabled() || controller == nullptr) {
        return;
    }
    // The saver gets the state of the camera along with the image: its key, whether it is lost and
    // whether it is still acquiring.
    saveImage_->saveImage(controller->lastImage(),
                          {cameraProxy_->key(), controller->isCameraLost(), controller->isAcquisitionRunning()});
}

void MainWindow::onImageSaveWithOverlayTriggered()
{
    CameraSubWindow* window = selectedSubWindow();
    if (!ui_->actionSaveImageWithAnnotations->isEnabled() || window == nullptr) {
        return;
    }
    liblumeyard::AcquisitionController* controller = cameraProxy_->acquisitionController();
    // Without a controller there is no state to pass on, but the composed image can still be
    // saved.
    if (controller == nullptr) {
        saveImageWithOverlay_->saveImage(window->imageWithAnnotations());
        return;
    }
    // Composed anew on every save: the camera's frame under it tells whether it is a new one.
    saveImageWithOverlay_->saveImage(window->imageWithAnnotations(),
                                     {cameraProxy_->key(), controller->isCameraLost(),
                                      controller->isAcquisitionRunning(), controller->lastImage().cacheKey()});
}

void MainWindow::onAnnotationSaveTriggered()
{
    CameraSubWindow* window = selectedSubWindow();
    // The overlay is tested on its own, because a sub-window may have none.
    if (!ui_->actionSaveAnnotations->isEnabled() || window == nullptr || window->annotationOverlay() == nullptr) {
        return;
    }
    annotationStorage_->saveAnnotations(window->annotationOverlay()->annotationsImage());
}

void MainWindow::onAnnotationLoadTriggered()
{
    CameraSubWindow* window = selectedSubWindow();
    if (!ui_->actionLoadAnnotations->isEnabled() || window == nullptr || window->annotationOverlay() == nullptr) {
        return;
    }
    annotationStorage_->loadAnnotations(window->annotationOverlay());
}

void MainWindow::onSaveImageSequenceTriggered()
{
    saveImageSequence_->showSettingsDialog();
}

void MainWindow::onCameraCountChanged()
{
    // Arranging windows takes at least two: with one camera the entries are disabled, with the
    // second they become available, and they are disabled again when the count falls back to one.
    const bool several = cameraManager_->cameraCount() > 1;
    for (QAction* action : {ui_->actionCascade, ui_->actionTile, ui_->actionTab}) {
        action->setEnabled(several);
    }
    ui_->menuCameraWindows->setEnabled(several);
}

void MainWindow::onDeviceFileAccessTriggered()
{
    // The dialog is modeless, so the window stays usable during a transfer, and closeEvent() has
    // to reckon with one.
    fileAccess_->showDialog();
}
