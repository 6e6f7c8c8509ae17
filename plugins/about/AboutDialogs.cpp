/*
 * Passes the about dialog's modal windows on to Qt through an object that can be replaced.
 */
#include "AboutDialogs.h"

#include <QDialog>
#include <QMessageBox>

namespace {
AboutDialogs* current = nullptr;
}

AboutDialogs::~AboutDialogs() = default;

int AboutDialogs::exec(QDialog* dialog)
{
    return dialog->exec();
}

void AboutDialogs::aboutQt(QWidget* parent, const QString& title)
{
    QMessageBox::aboutQt(parent, title);
}

AboutDialogs& aboutDialogs()
{
    static AboutDialogs standard;
    return current ? *current : standard;
}

void setAboutDialogs(AboutDialogs* dialogs)
{
    // The pointer is not owned, so the object must live until it is replaced or reset with null.
    current = dialogs;
}
