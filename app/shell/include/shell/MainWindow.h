// The program's one top-level window: the camera model of the GUI, the camera window area in
// its centre, the tool bars, menus and docks of the form and of the plug-ins.
#pragma once
#include <QMainWindow>
#include <QMetaObject>
#include <memory>

class AcquisitionToolButton;
class AnnotationToolBar;
class AnnotationStorageUseCase;
class CameraSubWindow;
class CameraWindowArea;
class CrosshairTimestampToolBar;
class FileAccessUseCase;
class NoDisplayUseCase;
class SaveImageSequenceUseCase;
class SaveImageUseCase;
class SaveToolBar;
class SavesOnClose;
class ZoomToolBar;

namespace Ui {
class MainWindow;
}

namespace liblumeyard {
class CameraInterface;
class CameraManager;
class CameraProxy;
class PluginManager;
}  // namespace liblumeyard

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const std::shared_ptr<liblumeyard::PluginManager>& pluginManager, QWidget* parent = nullptr);
    ~MainWindow() override;

    // For the program's own checks: the camera model and the objects the window made.
    const std::shared_ptr<liblumeyard::CameraManager>& cameraManager() const { return cameraManager_; }
    liblumeyard::CameraProxy* cameraProxy() const { return cameraProxy_; }
    CameraWindowArea* cameraWindowArea() const { return cameraWindowArea_; }
    FileAccessUseCase* fileAccessUseCase() const { return fileAccess_.get(); }
    AnnotationStorageUseCase* annotationStorage() const { return annotationStorage_.get(); }
    ZoomToolBar* zoomToolBar() const { return zoomToolBar_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void on_actionResetDockedWindows_triggered();
    void onImageEmptyChanged(bool empty);
    void onImageSaveTriggered();
    void onImageSaveWithOverlayTriggered();
    void onAnnotationSaveTriggered();
    void onAnnotationLoadTriggered();
    void onCameraSelected(QString key);
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onCameraCountChanged();
    void onSaveImageSequenceTriggered();
    void onDeviceFileAccessTriggered();

private:
    void setupToolBars();
    void setupAnnotationToolBars();
    void setupUseCases();
    void addPluginMenusAndDockWidgets();
    void connectPlugins();
    void restoreSettings();
    void saveSettings();
    // Maximised or full screen.
    bool onScreenSize() const;
    void followSelectedCamera(liblumeyard::CameraInterface* camera);
    void setImageActionsEnabled(bool enabled);
    CameraSubWindow* selectedSubWindow() const;

    std::unique_ptr<Ui::MainWindow> ui_;
    std::shared_ptr<liblumeyard::PluginManager> pluginManager_;
    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    liblumeyard::CameraProxy* cameraProxy_ = nullptr;
    CameraWindowArea* cameraWindowArea_ = nullptr;
    std::unique_ptr<SaveImageUseCase> saveImage_;
    std::unique_ptr<SaveImageSequenceUseCase> saveImageSequence_;
    std::unique_ptr<SaveImageUseCase> saveImageWithOverlay_;
    std::unique_ptr<SavesOnClose> savesOnClose_;
    std::unique_ptr<AnnotationStorageUseCase> annotationStorage_;
    std::unique_ptr<FileAccessUseCase> fileAccess_;
    std::unique_ptr<NoDisplayUseCase> noDisplay_;
    ZoomToolBar* zoomToolBar_ = nullptr;
    SaveToolBar* saveToolBar_ = nullptr;
    std::unique_ptr<AnnotationToolBar> annotationToolBar_;
    std::unique_ptr<CrosshairTimestampToolBar> crosshairTimestampToolBar_;
    QMetaObject::Connection imageEmptyConnection_;
    AcquisitionToolButton* acquisitionButton_ = nullptr;
    // The stored layout of a window that opens maximised or full screen, restored again once the
    // window has its size on the screen: until then the docks are fitted into its normal geometry.
    QByteArray screenSizeState_;
    // The stored normal geometry of a window restored maximised or full screen, kept while it
    // stays so: the toolkit forgets its own, or moves it, once the layout resizes the window.
    QRect restoredNormalGeometry_;
    bool stoppingTransfer_ = false;
    bool transferStopped_ = false;
};
