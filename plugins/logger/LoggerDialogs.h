// The modal dialogs of the log window; tests replace them.
#pragma once

#include <QString>

class QWidget;

class LoggerDialogs {
public:
    virtual ~LoggerDialogs();

    // The chosen path, empty when cancelled. selectedFilter goes in as the first choice and
    // comes back as the user's. The dialog itself confirms no overwrite: the caller does, once
    // the final name is known.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filters, QString* selectedFilter);
    virtual bool confirmOverwrite(QWidget* parent, const QString& path);
    // True for Yes.
    virtual bool question(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
};
