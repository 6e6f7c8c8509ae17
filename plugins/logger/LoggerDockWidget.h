// The log window: journal entries of the levels switched on, while the dock is visible.
#pragma once

#include <QDockWidget>
#include <QTimer>
#include <QVector>
#include <memory>

#include "LoggerTreeModel.h"

class AutoScrollLogUseCase;
class ClearLogUseCase;
class LoggerDialogs;
class QAction;
class QSortFilterProxyModel;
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
    QSortFilterProxyModel* proxyModel() const { return proxy_; }

    void exportToFile();
    // Entries reach the model at most every kShowIntervalMs; this shows the waiting ones now.
    void showPendingEntries();

    static constexpr int kShowIntervalMs = 50;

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

    std::unique_ptr<Ui::LoggerDockWidget> ui_;
    liblumeyard::CameraProxy* camera_ = nullptr;
    LoggerTreeModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* clearAction_ = nullptr;
    QAction* autoScrollAction_ = nullptr;
    ClearLogUseCase* clearLogUseCase_ = nullptr;
    AutoScrollLogUseCase* autoScrollLogUseCase_ = nullptr;
    bool logDebug_ = false;
    bool logInfo_ = false;
    bool logWarning_ = false;
    bool logError_ = false;
    bool logRemoteDeviceEvents_ = false;
    std::unique_ptr<LoggerDialogs> dialogs_;
    // The filter proxy and the view each pay for the whole log on every insertion, so the
    // entries of one interval reach the model as one insertion and scroll the view once.
    QVector<LogRow> pending_;
    QTimer showTimer_;
};
