#include "LoggerPlugin.h"

#include <QCoreApplication>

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
}

LoggerPlugin::~LoggerPlugin()
{
    // The journal lines stop first, while the plug-in is still whole; lines already queued for
    // it are dropped with it.
    delete watcher_;
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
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

void LoggerPlugin::onLogJournalMessage(QString title, QString message, crumbix::log::Level level)
{
    const QString type = logtypes::typeText(level);
    if (type.isEmpty() || !dock_) {
        return;
    }
    const QString text = title.isEmpty() ? message : QStringLiteral("%1 %2").arg(title, message);
    emit dock_->writeEntry(type, text);
}
