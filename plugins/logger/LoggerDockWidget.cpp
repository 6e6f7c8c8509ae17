#include "LoggerDockWidget.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QToolBar>
#include <utility>

#include "AutoScrollLogUseCase.h"
#include "ClearLogUseCase.h"
#include "LogExport.h"
#include "LogLevels.h"
#include "LoggerDialogs.h"
#include "LoggerTreeModel.h"
#include "framework/Settings.h"
#include "framework/StoredGroup.h"
#include "ui_LoggerDockWidget.h"

namespace {
const QString kLogDebug = QStringLiteral("logDebug");
const QString kLogInfo = QStringLiteral("logInfo");
const QString kLogWarning = QStringLiteral("logWarning");
const QString kLogError = QStringLiteral("logError");
const QString kLogRemoteDeviceEvents = QStringLiteral("logRemoteDeviceEvents");
}  // namespace

LoggerDockWidget::LoggerDockWidget(QWidget* parent)
    : QDockWidget(tr("Logger"), parent),
      ui_(std::make_unique<Ui::LoggerDockWidget>()),
      dialogs_(std::make_unique<LoggerDialogs>())
{
    ui_->setupUi(this);
    // Only the rows on screen are measured: the columns fit what is shown, and a long log costs
    // no more to lay out than a short one.
    ui_->treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui_->treeView->header()->setResizeContentsPrecision(0);
    ui_->treeView->header()->setStretchLastSection(false);
    ui_->treeView->setUniformRowHeights(true);

    model_ = new LoggerTreeModel(this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setFilterKeyColumn(-1);
    connect(ui_->lineEdit, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterWildcard);
    ui_->treeView->setModel(proxy_);

    connect(this, &LoggerDockWidget::writeEntry, this, &LoggerDockWidget::addEntry);
    readSettings();
    setupToolBar();

    clearLogUseCase_ = new ClearLogUseCase(model_, this);
    connect(clearAction_, &QAction::triggered, this, &LoggerDockWidget::askAndClear);

    autoScrollLogUseCase_ = new AutoScrollLogUseCase(this);
    autoScrollAction_->setChecked(autoScrollLogUseCase_->isEnabled());
    connect(autoScrollAction_, &QAction::triggered, autoScrollLogUseCase_, &AutoScrollLogUseCase::setEnabled);

    showTimer_.setSingleShot(true);
    showTimer_.setInterval(kShowIntervalMs);
    connect(&showTimer_, &QTimer::timeout, this, &LoggerDockWidget::showPendingEntries);
    hide();
}

LoggerDockWidget::~LoggerDockWidget()
{
    writeSettings();
}

void LoggerDockWidget::setDialogs(std::unique_ptr<LoggerDialogs> dialogs)
{
    dialogs_ = std::move(dialogs);
}

void LoggerDockWidget::readSettings()
{
    const StoredGroup stored(windowTitle());
    logDebug_ = stored.boolean(kLogDebug, false);
    logInfo_ = stored.boolean(kLogInfo, false);
    logWarning_ = stored.boolean(kLogWarning, false);
    logError_ = stored.boolean(kLogError, false);
    logRemoteDeviceEvents_ = stored.boolean(kLogRemoteDeviceEvents, false);
}

void LoggerDockWidget::writeSettings() const
{
    Settings::instance().setValues(windowTitle(), {{kLogDebug, logDebug_},
                                                   {kLogInfo, logInfo_},
                                                   {kLogWarning, logWarning_},
                                                   {kLogError, logError_},
                                                   {kLogRemoteDeviceEvents, logRemoteDeviceEvents_}});
}

QAction* LoggerDockWidget::addLevelAction(const QString& icon, const QString& text, bool* shown)
{
    QAction* action = toolBar_->addAction(QIcon(icon), text);
    action->setToolTip(text);
    action->setCheckable(true);
    action->setChecked(*shown);
    connect(action, &QAction::toggled, this, [shown](bool checked) { *shown = checked; });
    return action;
}

void LoggerDockWidget::setupToolBar()
{
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBarLogger"));
    toolBar_->setMovable(false);
    ui_->verticalLayout->insertWidget(0, toolBar_);

    const auto addAction = [this](const QString& icon, const QString& text) {
        QAction* action = toolBar_->addAction(QIcon(icon), text);
        action->setToolTip(text);
        return action;
    };
    connect(addAction(QStringLiteral(":img/export.png"), tr("Export to file")), &QAction::triggered, this,
            &LoggerDockWidget::exportToFile);
    clearAction_ = addAction(QStringLiteral(":img/clear.png"), tr("Clear"));
    autoScrollAction_ = addAction(QStringLiteral(":img/autoscroll.png"), tr("Autoscroll"));
    autoScrollAction_->setCheckable(true);
    autoScrollAction_->setChecked(true);

    addLevelAction(QStringLiteral(":img/debug.png"), tr("Log debug messages"), &logDebug_);
    addLevelAction(QStringLiteral(":img/info.png"), tr("Log info messages"), &logInfo_);
    addLevelAction(QStringLiteral(":img/warning.png"), tr("Log warning messages"), &logWarning_);
    addLevelAction(QStringLiteral(":img/error.png"), tr("Log error messages"), &logError_);
    addLevelAction(QStringLiteral(":img/subwindowCamera.png"), tr("Log RemoteDeviceEvents messages"),
                   &logRemoteDeviceEvents_);
}

bool LoggerDockWidget::isShown(const QString& type) const
{
    if (type == logtypes::kDebug) {
        return logDebug_;
    }
    if (type == logtypes::kInfo) {
        return logInfo_;
    }
    if (type == logtypes::kWarning) {
        return logWarning_;
    }
    if (type == logtypes::kError) {
        return logError_;
    }
    if (type == logtypes::kRemoteDeviceEvent) {
        return logRemoteDeviceEvents_;
    }
    return false;
}

void LoggerDockWidget::addEntry(QString type, QString message)
{
    if (!isVisible() || !isShown(type)) {
        return;
    }
    pending_.append(LogRow{LoggerTreeModel::currentTime(), type, message});
    if (!showTimer_.isActive()) {
        showTimer_.start();
    }
}

void LoggerDockWidget::showPendingEntries()
{
    showTimer_.stop();
    const QVector<LogRow> rows = std::exchange(pending_, {});
    if (model_->appendRows(rows) && autoScrollLogUseCase_->isEnabled()) {
        ui_->treeView->scrollToBottom();
    }
}

void LoggerDockWidget::askAndClear()
{
    if (dialogs_->question(this, tr("Question"), tr("Do you really want to clear the log?"))) {
        pending_.clear();
        clearLogUseCase_->clear();
    }
}

void LoggerDockWidget::exportToFile()
{
    const QString textFilter = tr("Text (Tab delimited) (*.txt)");
    const QString filters = textFilter + QStringLiteral(";;") + tr("CSV (Comma delimited) (*.csv)");
    QString selectedFilter = textFilter;
    const QString answer = dialogs_->saveFileName(nullptr, tr("Export to file"),
                                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                                  filters, &selectedFilter);
    if (answer.isEmpty()) {
        return;
    }
    const logexport::Format format = logexport::formatOfFilter(selectedFilter);
    const QString path = logexport::ensureSuffix(answer, logexport::suffixOf(format));
    if (QFileInfo::exists(path) && !dialogs_->confirmOverwrite(this, path)) {
        return;
    }
    const QString error = logexport::writeFile(path, logexport::exportText(*model_, format));
    if (!error.isEmpty()) {
        dialogs_->warning(this, tr("Export to file"), error);
    }
}

void LoggerDockWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui_->lineEdit->setPlaceholderText(tr("Filter"));
    }
    QDockWidget::changeEvent(event);
}
