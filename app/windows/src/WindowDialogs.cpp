#include "windows/WindowDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

WindowDialogs qtDialogs()
{
    WindowDialogs d;
    d.getText = [](QWidget* parent, const QString& title) {
        return QInputDialog::getText(parent, title, QString(), QLineEdit::Normal, QString());
    };
    d.getColor = [](const QColor& initial) { return QColorDialog::getColor(initial, nullptr, QString()); };
    d.getFont = [](QWidget* parent, const QFont& initial, QFont* chosen) {
        bool ok = false;
        *chosen = QFontDialog::getFont(&ok, initial, parent, QString());
        return ok;
    };
    d.getDouble = [](QWidget* parent, const QString& title, const QString& label, double initial) {
        return QInputDialog::getDouble(parent, title, label, initial, -2147483647, 2147483647, 8, nullptr,
                                       Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    };
    d.getSaveFileName = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                           QString* selectedFilter) {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
    };
    d.getOpenFileName = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };
    d.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text);
    };
    return d;
}

}  // namespace

WindowDialogs& WindowDialogs::instance()
{
    static WindowDialogs dialogs = qtDialogs();
    return dialogs;
}

void WindowDialogs::reset()
{
    instance() = qtDialogs();
}
