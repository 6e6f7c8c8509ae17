// The modal windows of the about dialog; tests replace them.
#pragma once

#include <QString>

class QDialog;
class QWidget;

class AboutDialogs {
public:
    virtual ~AboutDialogs();

    // Runs dialog modally and returns its result.
    virtual int exec(QDialog* dialog);
    virtual void aboutQt(QWidget* parent, const QString& title);
};

// The one every about dialog uses; null restores the toolkit's own.
AboutDialogs& aboutDialogs();
void setAboutDialogs(AboutDialogs* dialogs);
