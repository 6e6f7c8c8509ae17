// The log window: journal entries of the levels switched on, while the dock is visible.
#pragma once

#include <QDockWidget>
#include <QTimer>
#include <memory>

class AutoScrollLogUseCase;
class ClearLogUseCase;
class LoggerDialogs;
class LoggerTreeModel;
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
    void scrollToNewest();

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
    // One scroll per burst of entries: scrolling lays the view out, which costs the whole log.
    QTimer scrollTimer_;
};
