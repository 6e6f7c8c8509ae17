/*
 * Gives the program its dialogs as replaceable functions in one shared object, reached through
 * instance(). A caller runs whatever function is set there, so a test can put its own answer in
 * place of a real box, and reset() brings the toolkit's versions back. The waiting box works
 * differently from the others: it returns at once and answers later through a callback.
 */
#include "windows/WindowDialogs.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// The toolkit's side of WindowDialogs::WaitingBox: one box at a time.
WindowDialogs::WaitingBox qtWaitingBox()
{
    // The three functions of the box share this pointer. It turns null when the dialog is deleted,
    // also by its parent, so a later update or close does nothing.
    auto open = std::make_shared<QPointer<QDialog>>();
    const auto takeAway = [open] {
        if (*open) {
            QDialog* dialog = *open;
            // Without this connection the program can take the box away without anyone being told
            // an answer. deleteLater keeps the dialog alive until handlers still running on it
            // have returned.
            QObject::disconnect(dialog, &QDialog::finished, nullptr, nullptr);
            dialog->hide();
            dialog->deleteLater();
        }
    };
    WindowDialogs::WaitingBox box;
    box.close = takeAway;
    box.show = [open, takeAway](QWidget* parent, const QString& title, const QString& text, const QString& details,
                                const QString& giveUp, std::function<void(bool)> answered) {
        takeAway();
        auto* dialog = new QDialog(parent);
        dialog->setWindowTitle(title);
        // Only the parent window is blocked, and show() below returns at once, so timers keep
        // running and can update the text.
        dialog->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(dialog);
        auto* label = new QLabel(text, dialog);
        label->setObjectName(QStringLiteral("text"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        auto* list = new QPlainTextEdit(details, dialog);
        list->setObjectName(QStringLiteral("details"));
        list->setReadOnly(true);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
        QPushButton* stop = buttons->addButton(giveUp, QDialogButtonBox::DestructiveRole);
        layout->addWidget(label);
        layout->addWidget(list);
        layout->addWidget(buttons);
        // A button with the destructive role triggers neither accepted nor rejected of the button
        // box, so it needs its own connection.
        QObject::connect(stop, &QPushButton::clicked, dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
        // Accepted means the give-up button. Cancel, Escape and closing the window all end in
        // reject and answer false, which keeps the saves going.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answered](int result) {
            dialog->deleteLater();
            answered(result == QDialog::Accepted);
        });
        *open = dialog;
        dialog->show();
    };
    box.update = [open](const QString& text, const QString& details) {
        if (*open) {
            (*open)->findChild<QLabel*>(QStringLiteral("text"))->setText(text);
            (*open)->findChild<QPlainTextEdit*>(QStringLiteral("details"))->setPlainText(details);
        }
    };
    return box;
}

WindowDialogs qtDialogs()
{
    WindowDialogs d;
    d.getText = [](QWidget* parent, const QString& title) {
        return QInputDialog::getText(parent, title, QString(), QLineEdit::Normal, QString());
    };
    d.getColor = [](const QColor& initial) { return QColorDialog::getColor(initial, nullptr, QString()); };
    // A cancelled font dialog hands back the initial font, so chosen is written either way and
    // only the return value tells the two apart.
    d.getFont = [](QWidget* parent, const QFont& initial, QFont* chosen) {
        bool ok = false;
        *chosen = QFontDialog::getFont(&ok, initial, parent, QString());
        return ok;
    };
    d.getDouble = [](QWidget* parent, const QString& title, const QString& label, double initial) {
        // The range includes zero and negative numbers, so callers must be ready for both.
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
    // File names may carry the camera's names, reasons the camera's words: shown as written.
    d.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    d.detailedWarning = [](QWidget* parent, const QString& title, const QString& text, const QString& details) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDetailedText(details);
        box.exec();
    };
    d.waiting = qtWaitingBox();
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
    // Assigned in place, so references already taken from instance() stay valid and see the
    // toolkit's functions again.
    instance() = qtDialogs();
}
