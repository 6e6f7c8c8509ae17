// Every modal dialog of the camera windows goes through here, so that tests answer in
// place of the user; the defaults open the toolkit's own dialogs.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

#include "windows/WindowsExport.h"

class QWidget;

struct LUMEYARD_WINDOWS_EXPORT WindowDialogs {
    // Text input; an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& title)> getText;
    // Colour choice; an invalid colour when cancelled.
    std::function<QColor(const QColor& initial)> getColor;
    // Font choice; false when cancelled.
    std::function<bool(QWidget* parent, const QFont& initial, QFont* chosen)> getFont;
    // Number input; the initial value when cancelled.
    std::function<double(QWidget* parent, const QString& title, const QString& label, double initial)> getDouble;
    // File dialogs; an empty name when cancelled. selectedFilter may be null.
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                          QString* selectedFilter)>
        getSaveFileName;
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)>
        getOpenFileName;
    // A failure the user caused, shown where they acted.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warning;
    // The same with a longer account behind the box's details button.
    std::function<void(QWidget* parent, const QString& title, const QString& text, const QString& details)>
        detailedWarning;
    // A box over the parent window that stays while work the user waits for goes on, without
    // holding the caller. `answered` comes once: true when the user chose `giveUp`, false when
    // they cancelled. update() changes its texts; close() takes it away unanswered.
    struct WaitingBox {
        std::function<void(QWidget* parent, const QString& title, const QString& text, const QString& details,
                           const QString& giveUp, std::function<void(bool gaveUp)> answered)>
            show;
        std::function<void(const QString& text, const QString& details)> update;
        std::function<void()> close;
    };
    WaitingBox waiting;

    // The process's dialogs; tests replace members and restore them with reset().
    static WindowDialogs& instance();
    static void reset();
};
