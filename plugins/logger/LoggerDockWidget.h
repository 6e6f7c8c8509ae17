// The log window: journal entries of the levels switched on, while the dock is visible.
#pragma once

#include <QDockWidget>
#include <QTimer>
#include <QVector>
#include <memory>

#include "LoggerTreeModel.h"

class AutoScrollLogUseCase;
class ClearLogUseCase;
class LogExportJob;
class LogFilterModel;
class LoggerDialogs;
class QAction;
class QLabel;
class QToolBar;

namespace liblumeyard {
class CameraProxy;
}

namespace Ui {
class LoggerDockWidget;
}

class LoggerDockWidget : public QDockWidget {
    Q_OBJECT
public:
    explicit LoggerDockWidget(QWidget* parent = nullptr);
    ~LoggerDockWidget() override;

    void setCamera(liblumeyard::CameraProxy* camera) { camera_ = camera; }
    void setDialogs(std::unique_ptr<LoggerDialogs> dialogs);

    LoggerTreeModel* model() const { return model_; }
    LogFilterModel* proxyModel() const { return proxy_; }

    // Writes a long log a part per event-loop pass; the action is disabled until it ends.
    void exportToFile();
    bool isExporting() const { return exportJob_ != nullptr; }
    // Entries reach the model at most every kShowIntervalMs; this shows the waiting ones now.
    void showPendingEntries();
    // Journal lines that went before the window could take them, shown beside the rows dropped.
    void showDroppedLines(qint64 lines);

    static constexpr int kShowIntervalMs = 50;
    // So many waiting entries are shown at once, so that one insertion stays short.
    static constexpr int kMostPendingEntries = 250;
    // The range a stored row limit must lie in; outside it the default applies.
    static constexpr int kMinimumRowLimit = 1;
    static constexpr int kMaximumRowLimit = 1000000;

signals:
    void writeEntry(QString type, QString message);

public slots:
    void addEntry(QString type, QString message);

protected:
    void changeEvent(QEvent* event) override;

private:
    bool isShown(const QString& type) const;
    void readSettings();
    void writeSettings() const;
    void setupToolBar();
    QAction* addLevelAction(const QString& icon, const QString& text, bool* shown);
    void askAndClear();
    void exportFinished(const QString& error);
    void reportExportFailure(const QString& error);
    void showDroppedNotice();
    void fitViewToRows();

    std::unique_ptr<Ui::LoggerDockWidget> ui_;
    liblumeyard::CameraProxy* camera_ = nullptr;
    LoggerTreeModel* model_ = nullptr;
    LogFilterModel* proxy_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* droppedLabel_ = nullptr;
    QAction* exportAction_ = nullptr;
    QAction* clearAction_ = nullptr;
    QAction* autoScrollAction_ = nullptr;
    ClearLogUseCase* clearLogUseCase_ = nullptr;
    AutoScrollLogUseCase* autoScrollLogUseCase_ = nullptr;
    bool logDebug_ = false;
    bool logInfo_ = false;
    bool logWarning_ = false;
    bool logError_ = false;
    bool logRemoteDeviceEvents_ = false;
    int maximumRows_ = LoggerTreeModel::kDefaultMaximumRows;
    qint64 droppedLines_ = 0;
    std::unique_ptr<LoggerDialogs> dialogs_;
    LogExportJob* exportJob_ = nullptr;
    // The entries of one interval reach the model as one insertion and scroll the view once.
    QVector<LogRow> pending_;
    QTimer showTimer_;
};
