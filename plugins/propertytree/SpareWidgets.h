// Editor widgets kept beside the property editors for views that want them: a double spin box
// with step commands in its menu, a slider with its own 64-bit value, and the two coupled.
#pragma once

#include <QDoubleSpinBox>
#include <QSlider>
#include <QWidget>

#include "Int64SpinBox.h"

class DoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit DoubleSpinBox(QWidget* parent = nullptr);

    void stepBy(int steps) override;

signals:
    void valueChangedByStep();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void toMaximum();
    void toMinimum();
};

class Int64Slider : public QSlider {
    Q_OBJECT
public:
    Int64Slider(Qt::Orientation orientation, QWidget* parent = nullptr);

    qint64 value() const { return value_; }
    qint64 maximum() const { return maximum_; }
    qint64 minimum() const { return minimum_; }
    void setMaximum(qint64 maximum) { maximum_ = maximum; }
    void setMinimum(qint64 minimum) { minimum_ = minimum; }
    void setRange(qint64 minimum, qint64 maximum);

signals:
    void valueChanged(qlonglong value);

public slots:
    void setValue(qlonglong value);

private:
    qint64 value_ = 0;
    qint64 maximum_ = 0;
    qint64 minimum_ = 0;
};

// The slider moves in single steps of the spin box; a single step of 0 is refused, so the
// pair never divides by it.
class Int64SliderSpinbox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qlonglong value READ value WRITE setValue)
public:
    explicit Int64SliderSpinbox(QWidget* parent = nullptr);

    qint64 value() const { return spinBox_->value(); }
    qint64 minimum() const { return spinBox_->minimum(); }
    qint64 maximum() const { return spinBox_->maximum(); }
    qint64 singleStep() const { return spinBox_->singleStep(); }
    QString prefix() const { return spinBox_->prefix(); }
    QString suffix() const { return spinBox_->suffix(); }

    void setValue(qint64 value);
    void setMinimum(qint64 minimum);
    void setMaximum(qint64 maximum);
    void setRange(qint64 minimum, qint64 maximum);
    // False, and nothing changes, for a step of 0 or below.
    bool setSingleStep(qint64 step);
    void setPrefix(const QString& prefix) { spinBox_->setPrefix(prefix); }
    void setSuffix(const QString& suffix) { spinBox_->setSuffix(suffix); }

    Int64Slider* slider() const { return slider_; }
    Int64SpinBox* spinBox() const { return spinBox_; }

signals:
    void valueChanged(qlonglong value);

private slots:
    void onSliderValueChanged(qlonglong value);
    void onSpinBoxValueChanged(qlonglong value);

private:
    qint64 toSlider(qint64 value) const { return value / spinBox_->singleStep(); }

    Int64Slider* slider_;
    Int64SpinBox* spinBox_;
};
