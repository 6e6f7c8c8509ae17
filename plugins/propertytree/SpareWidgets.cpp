/*
 * Implements a double spin box with extra menu commands, a slider that keeps a 64-bit value and
 * range of its own, and a widget that couples such a slider to an integer spin box. In the pair
 * the spin box holds the real value and the slider holds that value divided by the single step.
 * Each side's change signal updates the other, and a comparison before each update ends the
 * exchange.
 */
#include "SpareWidgets.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>

DoubleSpinBox::DoubleSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    // With tracking off, valueChanged is not emitted for every keystroke, only once the typed
    // number is complete.
    setKeyboardTracking(false);
}

void DoubleSpinBox::stepBy(int steps)
{
    QDoubleSpinBox::stepBy(steps);
    // Emitted after the base class has stepped, so a listener reads the new value. Step up and
    // Step down in the menu also arrive here, while Set maximum and Set minimum go through
    // setValue() and do not.
    emit valueChangedByStep();
}

void DoubleSpinBox::toMaximum()
{
    setValue(maximum());
}

void DoubleSpinBox::toMinimum()
{
    setValue(minimum());
}

void DoubleSpinBox::contextMenuEvent(QContextMenuEvent* event)
{
    // The standard menu is handed to the caller to delete, which deleteLater() does after exec()
    // has returned.
    QMenu* menu = lineEdit()->createStandardContextMenu();
    const bool atMaximum = value() >= maximum();
    const bool atMinimum = value() <= minimum();
    menu->addSeparator();
    menu->addAction(tr("Step up"), this, &QDoubleSpinBox::stepUp)->setEnabled(!atMaximum);
    menu->addAction(tr("Step down"), this, &QDoubleSpinBox::stepDown)->setEnabled(!atMinimum);
    menu->addSeparator();
    menu->addAction(tr("Set maximum"), this, &DoubleSpinBox::toMaximum)->setEnabled(!atMaximum);
    menu->addAction(tr("Set minimum"), this, &DoubleSpinBox::toMinimum)->setEnabled(!atMinimum);
    menu->exec(event->globalPos());
    menu->deleteLater();
    event->accept();
}

Int64Slider::Int64Slider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

void Int64Slider::setRange(qint64 minimum, qint64 maximum)
{
    // Kept in fields of its own because QSlider's range is int and could not hold 64-bit limits.
    minimum_ = minimum;
    maximum_ = maximum;
}

void Int64Slider::setValue(qlonglong value)
{
    value_ = value;
    // Emitted even when the value is the same, so a listener that writes back must compare first,
    // as Int64SliderSpinbox does.
    emit valueChanged(value);
}

Int64SliderSpinbox::Int64SliderSpinbox(QWidget* parent)
    : QWidget(parent), slider_(new Int64Slider(Qt::Horizontal, this)), spinBox_(new Int64SpinBox(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(spinBox_);
    layout->addWidget(slider_);
    // toSlider() divides by this step, so it has to be nonzero before the first change arrives.
    spinBox_->setSingleStep(1);
    connect(slider_, &Int64Slider::valueChanged, this, &Int64SliderSpinbox::onSliderValueChanged);
    connect(spinBox_, QOverload<qlonglong>::of(&Int64SpinBox::valueChanged), this,
            &Int64SliderSpinbox::onSpinBoxValueChanged);
}

void Int64SliderSpinbox::onSliderValueChanged(qlonglong value)
{
    // A value between two steps keeps its place while the slider only echoes it.
    if (toSlider(spinBox_->value()) != value) {
        // With a step of 10, slider position 3 sets the box to 30. If the box holds 25, position 2
        // changes nothing, since 25 / 10 is already 2.
        spinBox_->setValue(value * spinBox_->singleStep());
    }
}

void Int64SliderSpinbox::onSpinBoxValueChanged(qlonglong value)
{
    const qint64 position = toSlider(value);
    // Without this test the slider would emit again for an unchanged position.
    if (position != slider_->value()) {
        slider_->setValue(position);
    }
}

void Int64SliderSpinbox::setValue(qint64 value)
{
    spinBox_->setValue(value);
    // The value is read back from the box, so the slider follows what the box really holds, not
    // what was asked for.
    slider_->setValue(toSlider(spinBox_->value()));
}

void Int64SliderSpinbox::setMinimum(qint64 minimum)
{
    spinBox_->setMinimum(minimum);
    slider_->setMinimum(toSlider(minimum));
}

void Int64SliderSpinbox::setMaximum(qint64 maximum)
{
    spinBox_->setMaximum(maximum);
    // Integer division drops the remainder: a maximum of 95 with a step of 10 gives slider
    // position 9.
    slider_->setMaximum(toSlider(maximum));
}

void Int64SliderSpinbox::setRange(qint64 minimum, qint64 maximum)
{
    setMinimum(minimum);
    setMaximum(maximum);
}

bool Int64SliderSpinbox::setSingleStep(qint64 step)
{
    if (step <= 0) {
        return false;
    }
    spinBox_->setSingleStep(step);
    // Slider limits are counted in steps, so a new step rescales them: 0 to 100 is 0 to 10 with a
    // step of 10, but 0 to 4 with 25. The step must be set first because toSlider() reads it.
    slider_->setRange(toSlider(spinBox_->minimum()), toSlider(spinBox_->maximum()));
    return true;
}
