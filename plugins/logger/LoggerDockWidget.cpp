/*
 * Collects log entries while the dock is visible and shows them in batches through a filtered
 * table view. An emitted writeEntry reaches addEntry, which discards unwanted entries and queues
 * the rest in pending_; a timer or a full queue then passes them to the model in one insertion.
 * The filter line drives the proxy that sits between model and view. The level switches and the
 * row limit are read at construction and written back at destruction. An export runs as a separate
 * job, one at a time, and ends in exportFinished or, if the window goes first, in the destructor.
 */
#include "LoggerDockWidget.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QStandardPaths>
#include <QStringList>
#include <QToolBar>
#include <utility>

#include "AutoScrollLogUseCase.h"
#include "ClearLogUseCase.h"
#include "LogExport.h"
#include "LogExportJob.h"
#include "LogFilterModel.h"
#include "LogLevels.h"
#include "LoggerDialogs.h"
#include "LoggerTreeModel.h"
#include "framework/Settings.h"
#include "crumbix/log/Journal.h"
#include "framework/StoredGroup.h"
#include "ui_LoggerDockWidget.h"

namespace {
const QString kLogDebug = QStringLiteral("logDebug");
const QString kLogInfo = QStringLiteral("logInfo");
const QString kLogWarning = QStringLiteral("logWarning");
const QString kLogError = QStringLiteral("logError");
const QString kLogRemoteDeviceEvents = QStringLiteral("logRemoteDeviceEvents");
const QString kMaximumRows = QStringLiteral("maximumRows");

// Leaves a trace of a failure even where no dialog can be shown, as in the destructor.
void journalError(const QString& error)
{
    crumbix::log::Journal::Instance().Log(error.toStdString(), "", "", "", crumbix::log::Level::Error, 0);
}

}  // namespace

// The order of the steps matters: readSettings fills the flags that setupToolBar copies into its
// buttons, and setupToolBar creates the actions that are connected further down.
LoggerDockWidget::LoggerDockWidget(QWidget* parent)
    : QDockWidget(tr("Logger"), parent),
      ui_(std::make_unique<Ui::LoggerDockWidget>()),
      dialogs_(std::make_unique<LoggerDialogs>())
{
    ui_->setupUi(this);
    // A table, not a tree: a tree view lays out every row again on each insertion, so an
    // append cost as much as the rows held. Only the rows on screen are measured: the columns
    // fit what is shown, and every row is one line high.
    QHeaderView* columns = ui_->treeView->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::ResizeToContents);
    columns->setResizeContentsPrecision(0);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    QHeaderView* rows = ui_->treeView->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Without a minimum of 0 the style's own minimum could make rows taller than the height set
    // next. A font 16 pixels high gives rows of 20.
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(ui_->treeView->fontMetrics().height() + 4);

    model_ = new LoggerTreeModel(this);
    proxy_ = new LogFilterModel(this);
    proxy_->setSourceModel(model_);
    connect(ui_->lineEdit, &QLineEdit::textChanged, proxy_, &LogFilterModel::setFilterWildcard);
    connect(proxy_, &LogFilterModel::filterApplied, this, &LoggerDockWidget::fitViewToRows);
    ui_->treeView->setModel(proxy_);

    // The plug-in emits this signal on the dock rather than calling addEntry. The default
    // connection type queues the call when the emitting thread is not the dock's, so pending_ and
    // the model are touched in the dock's thread.
    connect(this, &LoggerDockWidget::writeEntry, this, &LoggerDockWidget::addEntry);
    readSettings();
    model_->setMaximumRows(maximumRows_);
    setupToolBar();

    droppedLabel_ = new QLabel(this);
    droppedLabel_->setObjectName(QStringLiteral("droppedRowsLabel"));
    droppedLabel_->setWordWrap(true);
    droppedLabel_->hide();
    // Position 1 is directly below the tool bar, which setupToolBar has already put at position 0.
    ui_->verticalLayout->insertWidget(1, droppedLabel_);
    connect(model_, &LoggerTreeModel::droppedRowsChanged, this, &LoggerDockWidget::showDroppedNotice);

    clearLogUseCase_ = new ClearLogUseCase(model_, this);
    connect(clearAction_, &QAction::triggered, this, &LoggerDockWidget::askAndClear);

    autoScrollLogUseCase_ = new AutoScrollLogUseCase(this);
    // Replaces the provisional state from setupToolBar with the use case's own. The connection
    // below listens to triggered, which setChecked does not emit, so setting the initial state is
    // not reported back as a user's choice.
    autoScrollAction_->setChecked(autoScrollLogUseCase_->isEnabled());
    connect(autoScrollAction_, &QAction::triggered, autoScrollLogUseCase_, &AutoScrollLogUseCase::setEnabled);

    // Each start gives one batch; addEntry starts the timer again when the next entry has to wait.
    showTimer_.setSingleShot(true);
    showTimer_.setInterval(kShowIntervalMs);
    connect(&showTimer_, &QTimer::timeout, this, &LoggerDockWidget::showPendingEntries);
    hide();
}

LoggerDockWidget::~LoggerDockWidget()
{
    // The file the user asked for is finished; no dialog can show a failure any more.
    if (exportJob_ != nullptr) {
        // Disconnected first, so that the end of the job does not reach exportFinished, which
        // would clear exportJob_ and could open a dialog. The pointer therefore still serves for
        // reading the error below. The model is a child of the dock and is still alive here.
        disconnect(exportJob_, nullptr, this, nullptr);
        exportJob_->finishNow();
        if (!exportJob_->error().isEmpty()) {
            journalError(exportJob_->error());
        }
    }
    writeSettings();
}

// The former dialogs are destroyed. The new ones must not be null, since the callers use dialogs_
// without checking it.
void LoggerDockWidget::setDialogs(std::unique_ptr<LoggerDialogs> dialogs)
{
    dialogs_ = std::move(dialogs);
}

// The window title names the settings group here and in writeSettings, so both must run under the
// same title to meet the same values. With nothing stored, every level is off and the log takes no
// entries until one is switched on.
void LoggerDockWidget::readSettings()
{
    const StoredGroup stored(windowTitle());
    logDebug_ = stored.boolean(kLogDebug, false);
    logInfo_ = stored.boolean(kLogInfo, false);
    logWarning_ = stored.boolean(kLogWarning, false);
    logError_ = stored.boolean(kLogError, false);
    logRemoteDeviceEvents_ = stored.boolean(kLogRemoteDeviceEvents, false);
    // A stored 0 or 2000000 lies outside 1 to 1000000 and yields the default of 100000, which
    // writeSettings then stores in its place.
    maximumRows_ =
        stored.integer(kMaximumRows, kMinimumRowLimit, kMaximumRowLimit, LoggerTreeModel::kDefaultMaximumRows);
}

void LoggerDockWidget::writeSettings() const
{
    Settings::instance().setValues(windowTitle(), {{kLogDebug, logDebug_},
                                                   {kLogInfo, logInfo_},
                                                   {kLogWarning, logWarning_},
                                                   {kLogError, logError_},
                                                   {kLogRemoteDeviceEvents, logRemoteDeviceEvents_},
                                                   {kMaximumRows, maximumRows_}});
}

// Ties a checkable button to one of the level flags. The button keeps the pointer for as long as
// it lives, so shown must point to something that lasts equally long, such as a member of this
// dock.
QAction* LoggerDockWidget::addLevelAction(const QString& icon, const QString& text, bool* shown)
{
    QAction* action = toolBar_->addAction(QIcon(icon), text);
    action->setToolTip(text);
    action->setCheckable(true);
    action->setChecked(*shown);
    // Listens to toggled, not triggered, so that a change made by code through setChecked moves
    // the flag as well.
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
    exportAction_ = addAction(QStringLiteral(":img/export.png"), tr("Export to file"));
    connect(exportAction_, &QAction::triggered, this, &LoggerDockWidget::exportToFile);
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

// Maps an entry's type text to its switch; the texts must equal the logtypes constants exactly. A
// type without a switch is not shown.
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
    // Such entries are discarded, not held back: showing the window or switching the level on
    // later does not bring them back.
    if (!isVisible() || !isShown(type)) {
        return;
    }
    // Stamped on arrival, so that waiting for the batch does not shift the time shown.
    pending_.append(LogRow{LoggerTreeModel::currentTime(), type, message});
    // The 250th waiting entry is shown at once. Otherwise a timer already running is left alone:
    // restarting it per entry would put off the display for as long as entries kept arriving less
    // than 50 ms apart.
    if (pending_.size() >= kMostPendingEntries) {
        showPendingEntries();
    } else if (!showTimer_.isActive()) {
        showTimer_.start();
    }
}

void LoggerDockWidget::showPendingEntries()
{
    // The call may come from addEntry or from outside before the interval is over; the remaining
    // shot would otherwise cut the next batch's wait short.
    showTimer_.stop();
    // The queue is emptied before the model sends its signals, so an entry arriving during the
    // insertion joins a new batch instead of changing this one.
    const QVector<LogRow> rows = std::exchange(pending_, {});
    if (model_->appendRows(rows)) {
        fitViewToRows();
    }
}

// Runs after each insertion and after each applied filter, as both change which rows are on
// screen. With autoscroll off the scroll position is left to the user.
void LoggerDockWidget::fitViewToRows()
{
    if (autoScrollLogUseCase_->isEnabled()) {
        ui_->treeView->scrollToBottom();
    }
    // A table fits its columns to new rows only when asked.
    if (ui_->treeView->isVisible()) {
        ui_->treeView->resizeColumnsToContents();
    }
}

void LoggerDockWidget::showDroppedLines(qint64 lines)
{
    droppedLines_ += lines;
    showDroppedNotice();
}

// Rebuilds the notice from two separate counts: rows the model pushed out and journal lines lost
// before they got here. Either one alone makes the label visible; with both at zero it is hidden
// and its text is empty.
void LoggerDockWidget::showDroppedNotice()
{
    const qint64 rows = model_->droppedRows();
    droppedLabel_->setVisible(rows > 0 || droppedLines_ > 0);
    const QLocale locale;
    QStringList notice;
    if (rows > 0) {
        notice.append(tr("%1 older rows were dropped: the log keeps at most the newest %2 rows.")
                          .arg(locale.toString(rows), locale.toString(model_->maximumRows())));
    }
    if (droppedLines_ > 0) {
        notice.append(tr("Journal lines dropped before the window was free to take them: %1.")
                          .arg(locale.toString(droppedLines_)));
    }
    droppedLabel_->setText(notice.join(QLatin1Char(' ')));
}

void LoggerDockWidget::askAndClear()
{
    if (dialogs_->question(this, tr("Question"), tr("Do you really want to clear the log?"))) {
        // Waiting entries go too, or the timer would put entries from before the clearing into the
        // emptied log.
        pending_.clear();
        droppedLines_ = 0;
        clearLogUseCase_->clear();
        // Needed even though the model reports its own count: it signals a reset only when rows
        // had been dropped, so a notice about lost lines alone would otherwise stay.
        showDroppedNotice();
    }
}

// Asks for a file, settles its final name and starts the job. Leaving at any question changes
// nothing. The check at the top also covers callers that bypass the disabled action.
void LoggerDockWidget::exportToFile()
{
    if (isExporting()) {
        return;
    }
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
    // The suffix can change the name, so the existence check below must use the result, which is
    // the path the job gets.
    const QString path = logexport::ensureSuffix(answer, logexport::suffixOf(format));
    if (QFileInfo::exists(path) && !dialogs_->confirmOverwrite(this, path)) {
        return;
    }
    auto* job = new LogExportJob(path, format, *model_, this);
    // Queued, so that the job has returned before its end is handled, which may show a dialog.
    connect(job, &LogExportJob::finished, this, &LoggerDockWidget::exportFinished, Qt::QueuedConnection);
    const QString error = job->start();
    if (!error.isEmpty()) {
        delete job;
        reportExportFailure(error);
        return;
    }
    // Set only after a successful start, so a failed one leaves the window ready for another try.
    // The queued connection ensures that exportFinished finds this pointer set even if the job
    // signals its end inside start.
    exportJob_ = job;
    exportAction_->setEnabled(false);
}

void LoggerDockWidget::exportFinished(const QString& error)
{
    // The state is reset before a failure is reported, because the warning is modal: while it is
    // open, isExporting is already false and the action is enabled again.
    exportJob_->deleteLater();
    exportJob_ = nullptr;
    exportAction_->setEnabled(true);
    if (!error.isEmpty()) {
        reportExportFailure(error);
    }
}

void LoggerDockWidget::reportExportFailure(const QString& error)
{
    journalError(error);
    dialogs_->warning(this, tr("Export to file"), error);
}

void LoggerDockWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui_->lineEdit->setPlaceholderText(tr("Filter"));
    }
    // The base class gets every event, including the language change handled above, as the dock's
    // own handling depends on it.
    QDockWidget::changeEvent(event);
}
