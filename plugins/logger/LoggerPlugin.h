// The log window plug-in: a dock on the right fed by the process journal.
#pragma once

#include <QObject>
#include <QPointer>

#include "JournalWatcher.h"
#include "LoggerDockWidget.h"
#include "framework/CameraInterface.h"
#include "framework/DockWidgetInterface.h"

// Registers the log window's images; the plug-in does so itself, others that build its
// widgets alone call it first.
void initLoggerResources();

class LoggerPlugin : public QObject, public DockWidgetInterface, public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "quovera.Lumeyard.LoggerPlugin" FILE "framework/PluginInterfaceVersion.json")
    Q_INTERFACES(DockWidgetInterface CameraInterface)
public:
    explicit LoggerPlugin(QObject* parent = nullptr);
    ~LoggerPlugin() override;

    QMap<QDockWidget*, Qt::DockWidgetArea> getDockWidgets() override;
    void setCamera(liblumeyard::CameraProxy* camera) override;

    LoggerDockWidget* dockWidget() const { return dock_; }

public slots:
    void onLogJournalMessage(QString title, QString message, crumbix::log::Level level);
    void onSliceDelivered(qint64 droppedLines);

private:
    QPointer<LoggerDockWidget> dock_;
    JournalWatcher* watcher_ = nullptr;
};
