/*
 * Puts the logger's file, question and warning dialogs on screen through Qt's static functions,
 * each of which returns only once the user has closed the dialog. Replacing a file is asked about
 * separately: saveFileName turns off the file dialog's own check, and confirmOverwrite asks about
 * the path its caller passes.
 */
#include "LoggerDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

LoggerDialogs::~LoggerDialogs() = default;

QString LoggerDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                    const QString& filters, QString* selectedFilter)
{
    // Cancelling gives a null string.
    return QFileDialog::getSaveFileName(parent, caption, directory, filters, selectedFilter,
                                        QFileDialog::DontConfirmOverwrite);
}

bool LoggerDialogs::confirmOverwrite(QWidget* parent, const QString& path)
{
    const QString text = QCoreApplication::translate("LoggerDialogs", "%1 already exists.\nDo you want to replace it?")
                             .arg(QDir::toNativeSeparators(path));
    // No is the default button, so pressing Enter at once keeps the existing file.
    return QMessageBox::question(parent, QCoreApplication::translate("LoggerDialogs", "Export to file"), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool LoggerDialogs::question(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void LoggerDialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}
