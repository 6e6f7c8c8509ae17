/*
 * Reads IPv4 addresses strictly, from a masked field's displayed text or from pasted text, and
 * puts the pasted ones into the field whole. readPasted() singles out the one word with digits and
 * leaves its judgement to read(). Keyboard paste, middle click, the context menu and drops all end
 * in insertPasted(), which either replaces the field's text or shows the text of refusal() as a
 * tool tip.
 */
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
    // Empty parts are kept, so "255.255.255." still splits into four and its missing last part is
    // noticed below.
    const QStringList parts = displayed.split(QLatin1Char('.'));
    // This comes before the count of parts, because a text without any dots splits into one part
    // and must still read as Empty.
    if (std::all_of(parts.begin(), parts.end(), [](const QString& part) { return part.trimmed().isEmpty(); }))
        return {};
    if (parts.size() != 4)
        return {State::NotWhole};
    std::uint32_t value = 0;
    bool tooLarge = false;
    for (const QString& part : parts) {
        // Blanks at the ends are unused places of the mask. A blank between digits survives the
        // trimming and fails the digit test, so "1 2" is not taken for 12.
        const QString digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 3)
            return {State::NotWhole};
        std::uint32_t octet = 0;
        for (const QChar c : digits) {
            if (!c.isDigit())
                return {State::NotWhole};
            octet = octet * 10 + static_cast<std::uint32_t>(c.digitValue());
        }
        // Noted rather than returned at once, so that a missing part further on takes precedence:
        // "300.1.1." is NotWhole, not PartTooLarge.
        tooLarge = tooLarge || octet > 255;
        value = (value << 8) | (octet & 0xFFu);
    }
    return tooLarge ? Reading{State::PartTooLarge} : Reading{State::Whole, value};
}

Reading readPasted(const QString& pasted)
{
    const QStringList words = pasted.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {State::NotWhole};
    // The one word with digits, its punctuation taken off: "IP: 192.168.10.50," holds an
    // address, "1 2.168.10.50" two numbers that the field must not join or cut into one.
    const auto hasDigit = [](const QString& word) { return word.contains(QRegularExpression(QStringLiteral("\\d"))); };
    if (std::count_if(words.begin(), words.end(), hasDigit) != 1)
        return {State::NotWhole};
    QString word = *std::find_if(words.begin(), words.end(), hasDigit);
    word.remove(QRegularExpression(QStringLiteral("^[^\\d]+|[^\\d]+$")));
    const Reading reading = read(word);
    // refusal() has no text for Empty, so a paste must not end in that state.
    return reading.state == State::Empty ? Reading{State::NotWhole} : reading;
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

void AddressLineEdit::insertPasted(const QString& pasted)
{
    const addressfield::Reading reading = addressfield::readPasted(pasted);
    if (reading.state == addressfield::State::Whole) {
        setText(QString::fromStdString(libtarn::backend::IPv4ToString(reading.value)));
        // setText() does not emit textEdited, so it is emitted here for listeners that follow the
        // user's input.
        emit textEdited(text());
        return;
    }
    // The mask would cut or shift what does not fit it into some other address.
    QToolTip::showText(mapToGlobal(rect().bottomLeft()), addressfield::refusal(reading), this);
}

void AddressLineEdit::keyPressEvent(QKeyEvent* event)
{
    // Caught before the base class sees the key, as that would insert the clipboard at the cursor.
    // A read-only field leaves the key to the base class.
    if (event == QKeySequence::Paste && !isReadOnly()) {
        insertPasted(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AddressLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QClipboard* clipboard = QApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        insertPasted(clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

QMenu* AddressLineEdit::createContextMenu()
{
    QMenu* menu = createStandardContextMenu();
    // The menu's paste action is known by what it calls: it carries no name of its own.
    for (QAction* action : menu->actions()) {
        // disconnect() returns true only if this connection existed, so one call both finds the
        // paste action and cuts its old target. The signatures must match the line edit's own
        // connection, or the action is left as it is.
        if (QObject::disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))) {
            action->setObjectName(QStringLiteral("edit-paste"));
            connect(action, &QAction::triggered, this, [this] { insertPasted(QApplication::clipboard()->text()); });
        }
    }
    return menu;
}

void AddressLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu();
    menu->exec(event->globalPos());
    delete menu;
}

void AddressLineEdit::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasText() && !isReadOnly()) {
        insertPasted(event->mimeData()->text());
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dropEvent(event);
}
