// What a masked address field ("000.000.000.000") holds. Its text() drops the blanks of the
// places left empty, so "1 2" in one part would read as 12 and "255.255.255." as a whole
// address: the displayed text is read instead, part by part.
#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QString>
#include <cstdint>

namespace addressfield {

enum class State {
    Empty,         // nothing typed: no address
    Whole,         // four parts, each 0 to 255
    NotWhole,      // a part missing, or blanks inside a part
    PartTooLarge,  // a part above 255
};

struct Reading {
    State state = State::Empty;
    std::uint32_t value = 0;  // only for Whole
};

Reading read(const QString& displayed);

// The address in a pasted or dropped text: its one word with digits, read as typed once the
// punctuation around it is taken off; NotWhole when no single word holds the digits.
Reading readPasted(const QString& pasted);

// Why the reading is no address; empty for Empty and Whole.
QString refusal(const Reading& reading);

}  // namespace addressfield

// An address field that takes a pasted or dropped address whole: the input mask would put a
// leading blank into the first place and shift every digit after it into another address.
class AddressLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit AddressLineEdit(QWidget* parent = nullptr);

    // Puts the address that `pasted` holds into the field; says why not when it holds none
    // and leaves the field as it was.
    void insertPasted(const QString& pasted);
    // The line edit's own menu, its paste going through insertPasted; the caller owns it.
    QMenu* createContextMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
