/*
 * Shows the file choosers, message boxes and progress dialog around settings files. Both file name
 * methods share chooseFile() and differ only in accept mode; the message boxes block until they
 * are closed, whereas progress is only shown and hidden. The class keeps no state, so its methods
 * can be called in any order.
 */
#include "SettingsFileDialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace {
QString chooseFile(QWidget* parent, const QString& caption, const QString& directory, const QString& filter,
                   const QString& defaultSuffix, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, caption, directory, filter);
    dialog.setAcceptMode(mode);
    // Opening accepts only a file that exists, while saving must also allow a name that does not
    // exist yet.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // Cancelling gives an empty string, which callers have to test before using the path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}
}  // namespace

SettingsFileDialogs::~SettingsFileDialogs() = default;

QString SettingsFileDialogs::openFileName(QWidget* parent, const QString& caption, const QString& directory,
                                          const QString& filter, const QString& defaultSuffix)
{
    return chooseFile(parent, caption, directory, filter, defaultSuffix, QFileDialog::AcceptOpen);
}

QString SettingsFileDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& directory,
                                          const QString& filter, const QString& defaultSuffix)
{
    return chooseFile(parent, caption, directory, filter, defaultSuffix, QFileDialog::AcceptSave);
}

// The texts carry the camera's and the SDK's words: shown as written, never as markup.
void SettingsFileDialogs::showError(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SettingsFileDialogs::showNote(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    // Without this QMessageBox guesses the format, and text that looks like HTML would be
    // rendered.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SettingsFileDialogs::showProgress(QDialog* dialog)
{
    // Unlike exec(), show() returns at once, so the caller's job can go on while the dialog is
    // visible.
    dialog->show();
}

void SettingsFileDialogs::hideProgress(QDialog* dialog)
{
    // The dialog is hidden, not deleted: it still belongs to the caller and can be shown again.
    dialog->hide();
}
