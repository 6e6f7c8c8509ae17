// The main window's central area: one sub-window per opened camera, found or created when
// the camera is selected, closed when the camera is removed.
#pragma once

#include <QMdiArea>
#include <memory>

#include "windows/WindowsExport.h"

class QActionGroup;
class QMenu;
class CameraSubWindow;
namespace liblumeyard {
class CameraInterface;
class CameraManager;
}  // namespace liblumeyard

class LUMEYARD_WINDOWS_EXPORT CameraWindowArea : public QMdiArea {
    Q_OBJECT
public:
    CameraWindowArea(QMenu* cameraWindowsMenu, liblumeyard::CameraInterface* camera,
                     std::shared_ptr<liblumeyard::CameraManager> cameraManager, QWidget* parent);
    ~CameraWindowArea() override;

    CameraSubWindow* findCameraSubWindow(const QString& key) const;
    bool addCameraSubWindow(const QString& key);

public slots:
    void cascadeCameraSubWindows();
    void tileCameraSubWindows();
    void tabCameraSubWindows();

protected:
    // Makes the sub-window of a camera; a test replaces it to show the failure path.
    virtual CameraSubWindow* createCameraSubWindow(const QString& key);

private slots:
    void onWindowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState);
    void checkCameraSubWindowAction(QMdiSubWindow* subWindow);
    void onCameraAboutToBeRemoved(QString key);
    void removeCameraSubWindow(QString key);
    void activateCameraSubWindow(QString key);

private:
    void reportOpenFailure(const QString& key, const QString& error);

    QMenu* cameraWindowsMenu_;
    liblumeyard::CameraInterface* camera_;
    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    QActionGroup* actionGroup_;
    QList<QMetaObject::Connection> managerConnections_;
};
