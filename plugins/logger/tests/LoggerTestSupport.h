// What the log window's tests share: scripted dialogs and a visible dock with every level on.
#pragma once

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStringList>
#include <functional>
#include <memory>

#include "LogFilterModel.h"
#include "LoggerDialogs.h"
#include "LoggerDockWidget.h"
#include "LoggerPlugin.h"
#include "LoggerTreeModel.h"

class ScriptedDialogs : public LoggerDialogs {
public:
    QString path;
    QString filter = QStringLiteral("Text (Tab delimited) (*.txt)");
    bool overwrite = true;
    bool yes = false;
    QStringList overwriteAsked;
    QStringList questions;
    QStringList warnings;

    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, QString* selectedFilter) override
    {
        *selectedFilter = filter;
        return path;
    }
    bool confirmOverwrite(QWidget*, const QString& file) override
    {
        overwriteAsked.append(file);
        return overwrite;
    }
    bool question(QWidget*, const QString&, const QString& text) override
    {
        questions.append(text);
        return yes;
    }
    void warning(QWidget*, const QString&, const QString& text) override { warnings.append(text); }
};

inline QAction* actionNamed(QWidget& widget, const QString& text)
{
    for (QAction* action : widget.findChildren<QAction*>()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

inline const QStringList& levelActionTexts()
{
    static const QStringList texts = {QStringLiteral("Log debug messages"), QStringLiteral("Log info messages"),
                                      QStringLiteral("Log warning messages"), QStringLiteral("Log error messages"),
                                      QStringLiteral("Log RemoteDeviceEvents messages")};
    return texts;
}

inline void switchAllLevelsOn(LoggerDockWidget& dock)
{
    for (const QString& text : levelActionTexts()) {
        QAction* action = actionNamed(dock, text);
        if (action && !action->isChecked()) {
            action->trigger();
        }
    }
}

inline QString cell(const LoggerTreeModel& model, int row, int column)
{
    return model.index(row, column).data().toString();
}

// Runs the event loop until done() holds. The bound is only there so that a fault ends the
// test; a busy machine or a sanitizer may make what it waits for slow.
inline bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// Types the filter text and waits until the window shows the rows it matches.
inline bool filterBy(LoggerDockWidget& dock, const QString& text)
{
    dock.findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(text);
    return waitFor([&dock] { return !dock.proxyModel()->isFiltering(); });
}
