// File dialogs of camera settings files that answer with a prepared path and remember what
// they were asked, for tests that load and save through the program's use case.
#pragma once

#include <QStringList>

#include "SettingsFileDialogs.h"

namespace liblumeyard::test {

class ScriptedDialogs : public SettingsFileDialogs {
public:
    QString openFileName(QWidget*, const QString& caption, const QString&, const QString& filter,
                         const QString& defaultSuffix) override
    {
        asked << caption + "|" + filter + "|" + defaultSuffix;
        return answer;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString&, const QString& filter,
                         const QString& defaultSuffix) override
    {
        asked << caption + "|" + filter + "|" + defaultSuffix;
        return answer;
    }
    void showError(QWidget*, const QString& title, const QString& text) override { errors << title + "|" + text; }
    void showNote(QWidget*, const QString& title, const QString& text) override { notes << title + "|" + text; }
    void showProgress(QDialog*) override { ++shown; }
    void hideProgress(QDialog*) override { ++hidden; }

    QString answer;
    QStringList asked;
    QStringList errors;
    QStringList notes;
    int shown = 0;
    int hidden = 0;
};

}  // namespace liblumeyard::test
