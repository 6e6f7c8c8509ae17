// The zoom of an image view in whole percent, with a fit-to-view mode.
#pragma once

#include <QObject>

#include "windows/WindowsExport.h"

class QGraphicsView;

class LUMEYARD_WINDOWS_EXPORT ImageZoom : public QObject {
    Q_OBJECT
public:
    // The view must outlive this object or be cleared elsewhere before it is used: view_ is a
    // plain pointer that does not turn null by itself.
    ImageZoom(QGraphicsView* view, QObject* parent);
    void setZoom(int value);
    int zoom() const { return zoom_; }
    // Looks at the percentage alone, so it can hold while isZoomToFit() is true too, as with the
    // start values below.
    bool isNormalSize() const { return zoom_ == 100; }
    bool isZoomToFit() const { return zoomToFit_; }
    static int minZoom() { return 20; }
    static int maxZoom() { return 1000; }
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void zoomChanged(int value);

public slots:
    void zoomByValue(int value);
    void zoomIn(int delta);
    // Passes a step of 5, so a signal without a value can drive it.
    void zoomIn() { zoomIn(5); }
    void zoomOut(int delta);
    void zoomOut() { zoomOut(5); }
    void normalSize();
    void zoomToFit();

private:
    void apply(int value);

    QGraphicsView* view_;
    int zoom_ = 100;
    bool zoomToFit_ = true;
};
