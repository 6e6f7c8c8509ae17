#include "LoggerPlugin.h"

#include "LogLevels.h"

void initLoggerResources()
{
    Q_INIT_RESOURCE(logger);
}

LoggerPlugin::LoggerPlugin(QObject* parent) : QObject(parent)
{
    initLoggerResources();
    dock_ = new LoggerDockWidget;
    watcher_ = new JournalWatcher(this);
    connect(watcher_, &JournalWatcher::logJournalMessage, this, &LoggerPlugin::onLogJournalMessage);
    connect(watcher_, &JournalWatcher::sliceDelivered, this, &LoggerPlugin::onSliceDelivered);
}

LoggerPlugin::~LoggerPlugin()
{
    // The journal lines stop first, while the plug-in is still whole; lines still waiting are
    // dropped with the watcher.
    delete watcher_;
    // The main window owns the dock once it has placed it; until then it is ours.
    if (dock_ && dock_->parent() == nullptr) {
        delete dock_;
    }
}

QMap<QDockWidget*, Qt::DockWidgetArea> LoggerPlugin::getDockWidgets()
{
    QMap<QDockWidget*, Qt::DockWidgetArea> docks;
    if (dock_) {
        docks.insert(dock_, Qt::RightDockWidgetArea);
    }
    return docks;
}

void LoggerPlugin::setCamera(liblumeyard::CameraProxy* camera)
{
    if (dock_) {
        dock_->setCamera(camera);
    }
}

void LoggerPlugin::onSliceDelivered(qint64 droppedLines)
{
    if (dock_ && droppedLines > 0 && dock_->isVisible()) {
        dock_->showDroppedLines(droppedLines);
    }
}

void LoggerPlugin::onLogJournalMessage(QString title, QString message, crumbix::log::Level level)
{
    const QString type = logtypes::typeText(level);
    if (type.isEmpty() || !dock_) {
        return;
    }
    const QString text = title.isEmpty() ? message : QStringLiteral("%1 %2").arg(title, message);
    emit dock_->writeEntry(type, text);
}
