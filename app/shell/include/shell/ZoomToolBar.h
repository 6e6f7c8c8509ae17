// Drives the zoom of the camera sub-window activated last from the zoom tool bar: its actions,
// a slider and a spin box; the tool bar and the Zoom menu are usable only while a camera
// sub-window is active.
#pragma once
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class ImageZoom;
class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSlider;
class QSpinBox;
class QToolBar;

namespace liblumeyard {
class CameraInterface;
}

struct ZoomToolBarItems {
    QToolBar* toolBar = nullptr;
    QAction* zoomIn = nullptr;
    QAction* zoomOut = nullptr;
    QAction* normalSize = nullptr;
    QAction* zoomToFit = nullptr;
    QMenu* menu = nullptr;
    QMdiArea* area = nullptr;
};

class ZoomToolBar : public QObject {
    Q_OBJECT
public:
    ZoomToolBar(const ZoomToolBarItems& items, liblumeyard::CameraInterface* camera, QObject* parent);

    void onSubWindowActivated(QMdiSubWindow* subWindow);
    void updateZoomActions(ImageZoom* zoom);

    QSlider* slider() const { return slider_; }
    QSpinBox* spinBox() const { return spinBox_; }

private slots:
    void onAcquisitionChanged(bool started);

private:
    void bind(ImageZoom* zoom);
    void unbind();
    void showZoom(int value);

    ZoomToolBarItems items_;
    liblumeyard::CameraInterface* camera_;
    QSlider* slider_;
    QSpinBox* spinBox_;
    QPointer<ImageZoom> zoom_;
    // Exactly the connections of the current binding: other components keep theirs.
    QList<QMetaObject::Connection> binding_;
};
