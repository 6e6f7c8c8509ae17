// The histogram dock and the two line-profile docks. Each asks the selected camera for its
// data while it is visible and draws what arrives.
#pragma once

#include <QDockWidget>
#include <memory>

#include "VisualizationData.h"

namespace Ui {
class VisualizationDockWidget;
}
namespace liblumeyard {
class CameraInterface;
class CameraProxy;
}  // namespace liblumeyard
class VisualizationView;

// What both docks share: the form, the data source and the request that follows visibility.
class VisualizationDockBase : public QDockWidget {
    Q_OBJECT
public:
    ~VisualizationDockBase() override;
    void setCamera(liblumeyard::CameraProxy* camera);
    VisualizationView* view() const;

protected:
    VisualizationDockBase(const QString& objectName, const QString& title, VisualizationData* data, QWidget* parent);
    virtual void request(bool on) = 0;
    virtual void draw(const VisualizationData::VisualizationItems& items) = 0;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    VisualizationData* data() const { return data_; }

private slots:
    void onCameraChanged(liblumeyard::CameraInterface* cameraInterface);

private:
    std::unique_ptr<Ui::VisualizationDockWidget> ui_;
    VisualizationData* data_;
};

class HistogramDockWidget : public VisualizationDockBase {
    Q_OBJECT
public:
    HistogramDockWidget(VisualizationData* data, QWidget* parent = nullptr);

protected:
    void request(bool on) override;
    void draw(const VisualizationData::VisualizationItems& items) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHistogram();
};

class LineViewDockWidget : public VisualizationDockBase {
    Q_OBJECT
public:
    LineViewDockWidget(const QString& title, VisualizationData* data, bool horizontal, QWidget* parent = nullptr);

protected:
    void request(bool on) override;
    void draw(const VisualizationData::VisualizationItems& items) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitProfile();

    bool horizontal_;
    int valueCount_ = 0;
};
