#include "AddressField.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringList>
#include <QToolTip>
#include <algorithm>

#include "libtarn/IPv4Address.h"

namespace addressfield {

Reading read(const QString& displayed)
{
    const QStringList parts = displayed.split(QLatin1Char('.'));
    if (std::all_of(parts.begin(), parts.end(), [](const QString& part) { return part.trimmed().isEmpty(); }))
        return {};
    if (parts.size() != 4)
        return {State::NotWhole};
    std::uint32_t value = 0;
    bool tooLarge = false;
    for (const QString& part : parts) {
        const QString digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 3)
            return {State::NotWhole};
        std::uint32_t octet = 0;
        for (const QChar c : digits) {
            if (!c.isDigit())
                return {State::NotWhole};
            octet = octet * 10 + static_cast<std::uint32_t>(c.digitValue());
        }
        tooLarge = tooLarge || octet > 255;
        value = (value << 8) | (octet & 0xFFu);
    }
    return tooLarge ? Reading{State::PartTooLarge} : Reading{State::Whole, value};
}

QString refusal(const Reading& reading)
{
    switch (reading.state) {
        case State::NotWhole:
            return QApplication::translate("AddressField",
                                           "Not a whole address: each of its four parts needs "
                                           "one to three digits, without blanks between them.");
        case State::PartTooLarge:
            return QApplication::translate("AddressField", "Each part of an address is 0 to 255.");
        default:
            return {};
    }
}

}  // namespace addressfield

AddressLineEdit::AddressLineEdit(QWidget* parent) : QLineEdit(parent) {}

void AddressLineEdit::insertWithoutBlanks(const QString& pasted)
{
    QString compact = pasted;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    const addressfield::Reading reading = addressfield::read(compact);
    if (reading.state == addressfield::State::Whole) {
        setText(QString::fromStdString(libtarn::backend::IPv4ToString(reading.value)));
        emit textEdited(text());
        return;
    }
    // The mask would cut or shift what does not fit it into some other address.
    const QString why = reading.state == addressfield::State::Empty
                            ? addressfield::refusal({addressfield::State::NotWhole})
                            : addressfield::refusal(reading);
    QToolTip::showText(mapToGlobal(rect().bottomLeft()), why, this);
}

void AddressLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Paste && !isReadOnly()) {
        insertWithoutBlanks(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AddressLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QClipboard* clipboard = QApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        insertWithoutBlanks(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void AddressLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            action->disconnect();
            connect(action, &QAction::triggered, this,
                    [this] { insertWithoutBlanks(QApplication::clipboard()->text()); });
        }
    }
    menu->exec(event->globalPos());
    delete menu;
}

void AddressLineEdit::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasText() && !isReadOnly()) {
        insertWithoutBlanks(event->mimeData()->text());
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dropEvent(event);
}
