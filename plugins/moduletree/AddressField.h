// What a masked address field ("000.000.000.000") holds. Its text() drops the blanks of the
// places left empty, so "1 2" in one part would read as 12 and "255.255.255." as a whole
// address: the displayed text is read instead, part by part.
#pragma once

#include <QLineEdit>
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

// Why the reading is no address; empty for Empty and Whole.
QString refusal(const Reading& reading);

}  // namespace addressfield

// An address field that takes a pasted or dropped address whole: the input mask would put a
// leading blank into the first place and shift every digit after it into another address.
class AddressLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit AddressLineEdit(QWidget* parent = nullptr);

    // Puts `pasted`, blanks taken out, into the field when it is a whole address; says why not
    // otherwise and leaves the field as it was.
    void insertWithoutBlanks(const QString& pasted);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
