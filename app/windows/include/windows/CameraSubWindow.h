// The sub-window of one opened camera: its live image and status bar. Activating it
// selects its camera; closing it removes the camera.
#pragma once

#include <QImage>
#include <QMdiSubWindow>
#include <memory>
#include <string>

#include "windows/WindowsExport.h"

namespace liblumeyard {
class CameraInterface;
class CameraManager;
}  // namespace liblumeyard
class AnnotationOverlay;
class CameraSubWindowContent;
class ImageZoom;

// The key doubles as the life-cycle state: a window with a key is open, one with an empty key is
// closing.
class LUMEYARD_WINDOWS_EXPORT CameraSubWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    CameraSubWindow(const QString& key, liblumeyard::CameraInterface* camera,
                    std::shared_ptr<liblumeyard::CameraManager> cameraManager, QWidget* parent);
    ~CameraSubWindow() override;

    // The empty check keeps a closing window from matching: without it, hasKey("") would be true
    // for such a window.
    bool hasKey(const QString& key) const { return !key_.isEmpty() && key_ == key; }
    bool isClosing() const { return key_.isEmpty(); }
    // Empty once the window is closing, so code that still needs the key then must have taken a
    // copy earlier.
    QString key() const { return key_; }
    QString modelName() const { return modelName_; }
    AnnotationOverlay* annotationOverlay() const;
    QImage imageWithAnnotations() const;
    ImageZoom* imageZoom() const;
    bool isImageEmpty() const;
    CameraSubWindowContent* content() const { return content_; }

signals:
    void imageEmptyChanged(bool empty);

private slots:
    void logCameraSelected();

private:
    void connectController();
    void logCameraOpened() const;
    void logCameraClosed() const;
    void log(const QString& message) const;

    QString key_;
    liblumeyard::CameraInterface* camera_;
    // Shared ownership keeps the manager alive at least as long as this window, whereas camera_ is
    // a plain pointer and gives no such guarantee.
    std::shared_ptr<liblumeyard::CameraManager> cameraManager_;
    CameraSubWindowContent* content_;
    QString modelName_;
    std::string journalTag_;
};
