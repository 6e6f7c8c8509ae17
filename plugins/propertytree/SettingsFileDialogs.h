// The modal dialogs of camera settings files; tests replace them.
#pragma once

#include <QString>

class QDialog;
class QWidget;

class SettingsFileDialogs {
public:
    virtual ~SettingsFileDialogs();

    // The chosen path, empty when cancelled. The dialogs add defaultSuffix to a name typed
    // without one, so that the overwrite question is asked about the file really written.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter, const QString& defaultSuffix);
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter, const QString& defaultSuffix);
    // A failure the user caused, shown where they asked for the job.
    virtual void showError(QWidget* parent, const QString& title, const QString& text);
    // What the user should know of a job that worked.
    virtual void showNote(QWidget* parent, const QString& title, const QString& text);
    virtual void showProgress(QDialog* dialog);
    virtual void hideProgress(QDialog* dialog);
};
