// The histogram and line-profile docks of the selected camera, with a tool bar that shows and
// hides them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QToolBar>

#include "VisualizationData.h"
#include "VisualizationDockWidgets.h"
#include "framework/CameraInterface.h"
#include "framework/DockWidgetInterface.h"
#include "framework/ToolBarInterface.h"

// Registers the docks' images; the plug-in does so itself, others that build its widgets
// alone call it first.
void initVisualizationResources();

class VisualizationPlugin : public QObject,
                            public DockWidgetInterface,
                            public ToolBarInterface,
                            public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.VisualizationPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface ToolBarInterface CameraInterface)
public:
    explicit VisualizationPlugin(QObject* parent = nullptr);
    ~VisualizationPlugin() override;

    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override;
    QToolBar* getToolBar() override;
    void setCamera(liblumeyard::CameraProxy* camera) override;

    VisualizationData* data() const { return data_; }
    HistogramDockWidget* histogramDock() const { return histogram_; }
    LineViewDockWidget* horizontalDock() const { return horizontal_; }
    LineViewDockWidget* verticalDock() const { return vertical_; }

private:
    QPointer<QToolBar> toolBar_;
    VisualizationData* data_;
    QPointer<HistogramDockWidget> histogram_;
    QPointer<LineViewDockWidget> horizontal_;
    QPointer<LineViewDockWidget> vertical_;
};
