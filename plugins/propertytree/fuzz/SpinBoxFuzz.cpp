// The 64-bit spin boxes under any range, step and sequence of steps and typed texts: a step
// never leaves the range it started in and never moves the wrong way.
#include <QApplication>
#include <QLineEdit>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Int64SpinBox.h"

namespace {

// Cuts the fuzzer's bytes into values, front to back. Reading past the end gives zeros, so an
// input of any length, even an empty one, makes a complete setup.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    // The first byte becomes the highest, and any 64-bit value can result. If only the byte 01 is
    // left, the zeros that follow make it 2 to the power of 56, not 1.
    qint64 number()
    {
        quint64 value = 0;
        for (int i = 0; i < 8; ++i) {
            value = (value << 8) | byte();
        }
        return static_cast<qint64>(value);
    }
    QString text()
    {
        // One byte gives the length, at most 255; the text ends early when the input does.
        QString text;
        for (int length = byte(); length > 0 && !empty(); --length) {
            text += QLatin1Char(static_cast<char>(byte()));
        }
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Checks and repairs work on a copy, so the line and the slot still get the text exactly as typed.
void type(Int64SpinBox& box, const QString& text)
{
    QString input = text;
    int position = static_cast<int>(text.size());
    box.validate(input, position);
    box.fixup(input);
    if (auto* line = box.findChild<QLineEdit*>()) {
        line->setText(text);
    }
    QMetaObject::invokeMethod(&box, "onLineTextChange", Q_ARG(QString, text));
}

void step(Int64SpinBox& box, uint8_t op)
{
    const qint64 before = box.value();
    // A value that starts outside the range is held only to the direction of the step.
    const bool inRange = before >= box.minimum() && before <= box.maximum();
    const bool up = op % 2 == 0;
    // Operations 0 and 1 step by +1 and -1; 2 and 3 use stepUp and stepDown.
    if (op < 2) {
        box.stepBy(up ? 1 + op : -1);
    } else {
        up ? box.stepUp() : box.stepDown();
    }
    const qint64 after = box.value();
    // Staying put is allowed, as at a limit.
    const bool wrongWay = up ? after < before : after > before;
    if (wrongWay || (inRange && (after < box.minimum() || after > box.maximum()))) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "spinbox_fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    (void)app;
    Input in(data, size);
    std::unique_ptr<Int64SpinBox> box(in.byte() % 2 == 0 ? new Int64SpinBox : new HexSpinBox);
    box->setRange(in.number(), in.number());
    box->setSingleStep(in.number());
    box->setValue(in.number());
    while (!in.empty()) {
        // Each pass uses up at least this byte, so the loop ends.
        const uint8_t op = in.byte() % 8;
        if (op < 4) {
            step(*box, op);
        } else if (op == 4) {
            QMetaObject::invokeMethod(box.get(), "toMaximum");
        } else if (op == 5) {
            QMetaObject::invokeMethod(box.get(), "toMinimum");
        } else if (op == 6) {
            type(*box, in.text());
        } else {
            box->setValue(in.number());
        }
    }
    return 0;
}
