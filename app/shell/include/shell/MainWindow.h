// The program's one top-level window: the camera model of the GUI, the camera window area in
// its centre, the tool bars, menus and docks of the form and of the plug-ins.
#pragma once
#include <QMainWindow>
#include <QMetaObject>
#include <memory>

class AcquisitionToolButton;
class FileAccessUseCase;
class NoDisplayUseCase;
class QMdiArea;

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

    // For the program's own checks: the camera model and the form's objects by name.
    const std::shared_ptr<liblumeyard::CameraManager>& cameraManager() const { return cameraManager_; }
    liblumeyard::CameraProxy* cameraProxy() const { return cameraProxy_; }
    QMdiArea* cameraWindowArea() const { return cameraWindowArea_; }
    FileAccessUseCase* fileAccessUseCase() const { return fileAccess_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_actionResetDockedWindows_triggered();
    void onCameraChanged(liblumeyard::CameraInterface* camera);
    void onCameraCountChanged();
    void onDeviceFileAccessTriggered();

private:
    void setupToolBars();
    void setupUseCases();
    void addPluginMenusAndDockWidgets();
    void connectPlugins();
    void restoreSettings();
    void saveSettings();
    void followSelectedCamera(liblumeyard::CameraInterface* camera);

    std::unique_ptr<Ui::MainWindow> ui_;
    std::shared_ptr<liblumeyard::PluginManager> pluginManager_;
    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    liblumeyard::CameraProxy* cameraProxy_ = nullptr;
    QMdiArea* cameraWindowArea_ = nullptr;
    std::unique_ptr<FileAccessUseCase> fileAccess_;
    std::unique_ptr<NoDisplayUseCase> noDisplay_;
    AcquisitionToolButton* acquisitionButton_ = nullptr;
};
