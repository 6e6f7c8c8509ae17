#include "shell/MainWindow.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <framework/CameraInterface.h>
#include <framework/CameraManagerInterface.h>
#include <framework/DialogInterface.h>
#include <framework/DockWidgetInterface.h>
#include <framework/JsonInterface.h>
#include <framework/MenuInterface.h>
#include <framework/PluginManager.h>
#include <framework/Settings.h>
#include <framework/ToolBarInterface.h>
#include <liblumeyard/Camera.h>
#include <liblumeyard/CameraManager.h>
#include <liblumeyard/CameraProxy.h>

#include "shell/AcquisitionToolButton.h"
#include "shell/FileAccessUseCase.h"
#include "shell/NoDisplayUseCase.h"
#include "ui_MainWindow.h"

namespace {

const QString kSettingsGroup = QStringLiteral("mainwindow");
const QString kGeometry = QStringLiteral("geometry");
const QString kState = QStringLiteral("state");

template <typename T>
T* pluginInterface(const liblumeyard::PluginManager& manager, const QString& key)
{
    const auto found = manager.plugins().find(key);
    if (found == manager.plugins().end() || found.value()->instance == nullptr) {
        return nullptr;
    }
    return qobject_cast<T*>(found.value()->instance);
}

}  // namespace

MainWindow::MainWindow(const std::shared_ptr<liblumeyard::PluginManager>& pluginManager, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::MainWindow>()), pluginManager_(pluginManager)
{
    cameraManager_ = std::make_shared<liblumeyard::CameraManager>();
    cameraProxy_ = new liblumeyard::CameraProxy(cameraManager_, this);
    ui_->setupUi(this);

    cameraWindowArea_ = new QMdiArea(this);
    connect(ui_->actionCascade, &QAction::triggered, cameraWindowArea_, &QMdiArea::cascadeSubWindows);
    connect(ui_->actionTile, &QAction::triggered, cameraWindowArea_, &QMdiArea::tileSubWindows);
    connect(ui_->actionTab, &QAction::triggered, cameraWindowArea_,
            [this] { cameraWindowArea_->setViewMode(QMdiArea::TabbedView); });
    setCentralWidget(cameraWindowArea_);

    connect(cameraManager_.get(), &liblumeyard::CameraManager::cameraAdded, this, &MainWindow::onCameraCountChanged);
    connect(cameraManager_.get(), &liblumeyard::CameraManager::cameraRemoved, this, &MainWindow::onCameraCountChanged);
    connect(cameraProxy_, &liblumeyard::CameraProxy::cameraChanged, this, &MainWindow::onCameraChanged);

    setupToolBars();
    setupUseCases();
    addPluginMenusAndDockWidgets();
    connectPlugins();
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
    cameraManager_->disconnect(this);
    cameraProxy_->disconnect(this);
    cameraManager_->removeAllCameras();
    delete cameraProxy_;
    cameraProxy_ = nullptr;
    cameraManager_.reset();
    ui_.reset();
}

void MainWindow::setupToolBars()
{
    acquisitionButton_ = new AcquisitionToolButton(
        AcquisitionModeActions{ui_->actionContinuous, ui_->actionSingleFrame, ui_->actionMultiFrame}, cameraProxy_);
    ui_->mainToolBar->insertWidget(ui_->actionNoDisplay, acquisitionButton_);

    ToolBarInterface* moduleTree =
        pluginInterface<ToolBarInterface>(*pluginManager_, QStringLiteral("quovera.Lumeyard.ModuleTreePlugin"));
    for (ToolBarInterface* plugin : pluginManager_->getInterfaces<ToolBarInterface>()) {
        QToolBar* toolBar = plugin->getToolBar();
        if (toolBar == nullptr) {
            continue;
        }
        if (plugin == moduleTree) {
            insertToolBar(ui_->mainToolBar, toolBar);
        } else {
            addToolBar(plugin->getToolBarArea(), toolBar);
        }
    }
    // Behind the plug-ins' tool bars.
    addToolBar(Qt::TopToolBarArea, ui_->saveToolBar);
    addToolBar(Qt::TopToolBarArea, ui_->crosshairTimestampToolBar);
    addToolBar(Qt::TopToolBarArea, ui_->annotationToolBar);
}

void MainWindow::setupUseCases()
{
    // The transfer holds the device of the camera selected when it starts.
    std::weak_ptr<liblumeyard::CameraManager> manager = cameraManager_;
    fileAccess_ = std::make_unique<FileAccessUseCase>(cameraProxy_, this, [manager] {
        const auto held = manager.lock();
        liblumeyard::Camera* camera = held ? held->selectedCamera() : nullptr;
        return camera != nullptr ? camera->device() : std::shared_ptr<liblumeyard::Device>();
    });
    connect(ui_->actionDeviceFileAccess, &QAction::triggered, this, &MainWindow::onDeviceFileAccessTriggered);
    noDisplay_ = std::make_unique<NoDisplayUseCase>(cameraProxy_, this);
    connect(ui_->actionNoDisplay, &QAction::toggled, noDisplay_.get(), &NoDisplayUseCase::setNoDisplay);
    connect(cameraProxy_, &liblumeyard::CameraProxy::cameraChanged, this, &MainWindow::followSelectedCamera);
}

void MainWindow::followSelectedCamera(liblumeyard::CameraInterface* camera)
{
    if (camera == nullptr || camera->key().isEmpty()) {
        ui_->actionNoDisplay->setChecked(false);
        return;
    }
    ui_->actionNoDisplay->setChecked(!noDisplay_->isDisplayEnabled());
    ui_->actionDeviceFileAccess->setEnabled(cameraProxy_->hasFeature(QStringLiteral("FileAccessControl")));
}

void MainWindow::addPluginMenusAndDockWidgets()
{
    for (MenuInterface* plugin : pluginManager_->getInterfaces<MenuInterface>()) {
        if (QMenu* menu = plugin->getMenu()) {
            menuBar()->insertMenu(ui_->menuView->menuAction(), menu);
        }
    }
    for (DockWidgetInterface* plugin : pluginManager_->getInterfaces<DockWidgetInterface>()) {
        const QMap<QDockWidget*, Qt::DockWidgetArea> docks = plugin->getDockWidgets();
        for (auto it = docks.begin(); it != docks.end(); ++it) {
            addDockWidget(it.value(), it.key());
            ui_->menuDockedWindows->addAction(it.key()->toggleViewAction());
        }
    }
}

void MainWindow::connectPlugins()
{
    for (::CameraInterface* plugin : pluginManager_->getInterfaces<::CameraInterface>()) {
        plugin->setCamera(cameraProxy_);
    }
    for (CameraManagerInterface* plugin : pluginManager_->getInterfaces<CameraManagerInterface>()) {
        plugin->setCameraManager(cameraManager_);
    }
    if (auto* about =
            pluginInterface<DialogInterface>(*pluginManager_, QStringLiteral("quovera.Lumeyard.AboutDialogPlugin"))) {
        ui_->menuHelp->addAction(about->getAction(this));
    }
    if (auto* monitor = pluginInterface<JsonInterface>(*pluginManager_,
                                                       QStringLiteral("quovera.Lumeyard.PerformanceMonitorPlugin"))) {
        connect(cameraProxy_, qOverload<QJsonObject>(&liblumeyard::CameraProxy::dataChanged), monitor,
                &JsonInterface::onDataChanged);
    }
}

void MainWindow::restoreSettings()
{
    const QMap<QString, QVariant> values = Settings::instance().getValues(kSettingsGroup);
    restoreGeometry(values.value(kGeometry).toByteArray());
    restoreState(values.value(kState).toByteArray(), 0);
}

void MainWindow::saveSettings()
{
    Settings::instance().setValues(kSettingsGroup, {{kGeometry, saveGeometry()}, {kState, saveState(0)}});
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The transfer uses its camera's device until it ends; removing the cameras under it would
    // pull the device away mid-file.
    if (fileAccess_->isBusy()) {
        statusBar()->showMessage(tr("A device file transfer is still running; close again when it has ended."));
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
    if (event->type() == QEvent::LanguageChange && ui_) {
        const QString title = windowTitle();
        ui_->retranslateUi(this);
        setWindowTitle(title);
    }
}

void MainWindow::on_actionResetDockedWindows_triggered()
{
    for (DockWidgetInterface* plugin : pluginManager_->getInterfaces<DockWidgetInterface>()) {
        const QMap<QDockWidget*, Qt::DockWidgetArea> docks = plugin->getDockWidgets();
        for (auto it = docks.begin(); it != docks.end(); ++it) {
            QDockWidget* dock = it.key();
            removeDockWidget(dock);
            addDockWidget(it.value(), dock);
            dock->setFloating(false);
            if (dock->objectName() == QLatin1String("PropertyDockWidget") ||
                dock->objectName() == QLatin1String("ModuleDockWidget")) {
                dock->show();
            }
        }
    }
}

void MainWindow::onCameraChanged(liblumeyard::CameraInterface* camera)
{
    const bool hasCamera = camera != nullptr && !camera->key().isEmpty();
    ui_->menuAcquisitionMode->setEnabled(hasCamera);
    ui_->actionDeviceFileAccess->setEnabled(hasCamera);
    ui_->actionNoDisplay->setEnabled(hasCamera);
    if (!hasCamera) {
        for (QAction* action : {ui_->actionSaveImage, ui_->actionSaveImageWithAnnotations, ui_->actionSaveAnnotations,
                                ui_->actionLoadAnnotations}) {
            action->setEnabled(false);
        }
    }
}

void MainWindow::onCameraCountChanged()
{
    const bool several = cameraManager_->cameraCount() > 1;
    for (QAction* action : {ui_->actionCascade, ui_->actionTile, ui_->actionTab}) {
        action->setEnabled(several);
    }
    ui_->menuCameraWindows->setEnabled(several);
}

void MainWindow::onDeviceFileAccessTriggered()
{
    fileAccess_->showDialog();
}
