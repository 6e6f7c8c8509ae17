// The inside of a camera's sub-window: the image view above the status bar.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <memory>

#include "windows/WindowsExport.h"

namespace liblumeyard {
class CameraInterface;
}
namespace Ui {
class CameraSubWindowContent;
}
class AnnotationOverlay;
class CameraSubWindowStatusBar;
class ImageView;
class ImageZoom;
class LineViewItems;

class LUMEYARD_WINDOWS_EXPORT CameraSubWindowContent : public QMainWindow {
    Q_OBJECT
public:
    CameraSubWindowContent(liblumeyard::CameraInterface* camera, QWidget* parent);
    // Must be defined where Ui::CameraSubWindowContent is complete, because the unique_ptr deletes
    // it and this header only declares it.
    ~CameraSubWindowContent() override;

    AnnotationOverlay* annotationOverlay() const;
    QImage imageWithAnnotations() const;
    ImageZoom* imageZoom() const;
    LineViewItems* lineViewItems() const;
    bool isImageEmpty() const;
    ImageView* imageView() const;
    // Hides QMainWindow::statusBar, which is not virtual. A call through a QMainWindow pointer
    // runs the base version, which creates a plain status bar if none is set.
    CameraSubWindowStatusBar* statusBar() const;

signals:
    void imageEmptyChanged(bool empty);

public slots:
    void setImage(QImage image);

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::CameraSubWindowContent> ui_;
};
