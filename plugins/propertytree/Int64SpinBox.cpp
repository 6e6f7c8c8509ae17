/*
 * Edits a 64-bit integer in a spin box, with the number held in `value_` and the line edit showing
 * it between prefix and suffix. Steps, menu entries and setValue go through changeTo, which drops
 * a pending edit, updates the text and emits both valueChanged signals. Typing instead goes
 * through onLineTextChange, which lets `value_` follow the text silently until finishEdit settles
 * it. A non-null `typed_` marks such an edit, and `beforeEdit_` holds the value to return to.
 * HexSpinBox changes just the prefix, the digits and the base.
 */
#include "Int64SpinBox.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <utility>

Int64SpinBox::Int64SpinBox(QWidget* parent) : QAbstractSpinBox(parent)
{
    // textEdited is emitted for user input but not for setText, so showValue does not start an
    // edit.
    connect(lineEdit(), &QLineEdit::textEdited, this, &Int64SpinBox::onLineTextChange);
    // Connected first, so slots that others connect directly to editingFinished run later and find
    // the value settled.
    connect(this, &QAbstractSpinBox::editingFinished, this, &Int64SpinBox::finishEdit);
}

void Int64SpinBox::setRange(qint64 minimum, qint64 maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
}

void Int64SpinBox::setPrefix(const QString& prefix)
{
    prefix_ = prefix;
    showValue();
    updateGeometry();
}

void Int64SpinBox::setSuffix(const QString& suffix)
{
    suffix_ = suffix;
    showValue();
    updateGeometry();
}

QString Int64SpinBox::textFromValue(qint64 value) const
{
    return QString::number(value, 10);
}

// base() is virtual, so the same call reads hexadecimal digits for HexSpinBox.
liblumeyard::typednumber::Judged<qint64> Int64SpinBox::judged(const QString& text) const
{
    return liblumeyard::typednumber::judgeInteger(text, locale(), {prefix_, suffix_, false},
                                                  {minimum_, maximum_, singleStep_}, base());
}

QValidator::State Int64SpinBox::validate(QString& input, int&) const
{
    return liblumeyard::typednumber::stateOf(judged(input));
}

void Int64SpinBox::fixup(QString&) const {}

void Int64SpinBox::showValue()
{
    const QString digits = textFromValue(value_);
    lineEdit()->setText(prefix_ + digits + suffix_);
    // Selects the digits alone, so typing over the selection leaves prefix and suffix in place.
    lineEdit()->setSelection(prefix_.size(), digits.size());
}

void Int64SpinBox::changeTo(qint64 value)
{
    // Ends a pending edit, so a later editingFinished does not judge the replaced text.
    typed_ = QString();
    value_ = value;
    showValue();
    emit valueChanged(textFromValue(value_));
    emit valueChanged(static_cast<qlonglong>(value_));
}

void Int64SpinBox::setValue(qlonglong value)
{
    if (value != value_) {
        changeTo(value);
    }
}

// stepEnabled also ensures that the value lies within the bounds, without which the unsigned
// distances would wrap.
std::optional<qint64> Int64SpinBox::stepped(bool up) const
{
    const StepEnabled enabled = stepEnabled();
    if (!(enabled & (up ? StepUpEnabled : StepDownEnabled))) {
        return std::nullopt;
    }
    // Distances in unsigned arithmetic: the span of two 64-bit values does not fit a signed one.
    const auto step = static_cast<quint64>(singleStep_);
    if (up) {
        const quint64 room = static_cast<quint64>(maximum_) - static_cast<quint64>(value_);
        // Comparing the room first avoids overflow and stops at the bound: from 8 with step 4 and
        // maximum 10, the room is 2 and the result 10.
        return room <= step ? maximum_ : value_ + singleStep_;
    }
    const quint64 room = static_cast<quint64>(value_) - static_cast<quint64>(minimum_);
    return room <= step ? minimum_ : value_ - singleStep_;
}

void Int64SpinBox::stepUp()
{
    stepBy(1);
}

void Int64SpinBox::stepDown()
{
    stepBy(-1);
}

void Int64SpinBox::stepBy(int steps)
{
    // One single step whatever the count, so that Page Up does not jump ten.
    if (const std::optional<qint64> value = stepped(steps >= 0)) {
        changeTo(*value);
    }
}

void Int64SpinBox::toMaximum()
{
    if (value_ != maximum_) {
        changeTo(maximum_);
    }
}

void Int64SpinBox::toMinimum()
{
    if (value_ != minimum_) {
        changeTo(minimum_);
    }
}

// The value follows the text only while the box takes it, so that a commit in the middle of
// the edit (the view's, at a focus loss) writes the value from before it, never part of a number.
void Int64SpinBox::onLineTextChange(const QString& text)
{
    // Only the first change of an edit saves the value. Starting at 50, an accepted 7 followed by
    // a refused text goes back to 50, not to 7.
    if (typed_.isNull()) {
        beforeEdit_ = value_;
    }
    typed_ = text;
    value_ = judged(text).value.value_or(beforeEdit_);
}

void Int64SpinBox::finishEdit()
{
    if (typed_.isNull()) {
        return;
    }
    // Clears `typed_` before the refusal is shown, so a further editingFinished in the meantime
    // returns at once.
    const liblumeyard::typednumber::Judged<qint64> verdict = judged(std::exchange(typed_, QString()));
    if (!verdict.value) {
        liblumeyard::typednumber::showRefusalText(this, verdict.refusal);
    }
    value_ = verdict.value.value_or(beforeEdit_);
    showValue();
}

QAbstractSpinBox::StepEnabled Int64SpinBox::stepEnabled() const
{
    // A step that cannot move the value is not offered.
    if (value_ < minimum_ || singleStep_ <= 0) {
        return StepNone;
    }
    StepEnabled enabled = StepNone;
    if (value_ < maximum_) {
        enabled |= StepUpEnabled;
    }
    // Above the maximum neither direction is offered; toMaximum and toMinimum still bring the
    // value back into range.
    if (value_ > minimum_ && value_ <= maximum_) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

void Int64SpinBox::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = lineEdit()->createStandardContextMenu();
    menu->addSeparator();
    menu->addAction(tr("Step up"), this, &Int64SpinBox::stepUp)->setEnabled(stepEnabled() & StepUpEnabled);
    menu->addAction(tr("Step down"), this, &Int64SpinBox::stepDown)->setEnabled(stepEnabled() & StepDownEnabled);
    menu->addSeparator();
    menu->addAction(tr("Set maximum"), this, &Int64SpinBox::toMaximum)->setEnabled(value_ != maximum_);
    menu->addAction(tr("Set minimum"), this, &Int64SpinBox::toMinimum)->setEnabled(value_ != minimum_);
    menu->exec(event->globalPos());
    // The caller owns the menu that createStandardContextMenu returns, so it has to be deleted
    // here.
    menu->deleteLater();
    event->accept();
}

HexSpinBox::HexSpinBox(QWidget* parent) : Int64SpinBox(parent)
{
    // setPrefix redraws the text through the virtual textFromValue, which inside this constructor
    // body already is the hexadecimal one.
    setPrefix(QStringLiteral("0x"));
}

QString HexSpinBox::textFromValue(qint64 value) const
{
    return QString::number(value, 16).toUpper();
}
