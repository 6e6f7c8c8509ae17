// Spin boxes over the full 64-bit range, which QSpinBox's int cannot hold.
#pragma once

#include <QAbstractSpinBox>
#include <optional>

#include "liblumeyard/TypedNumber.h"

class Int64SpinBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit Int64SpinBox(QWidget* parent = nullptr);

    qint64 value() const { return value_; }
    qint64 singleStep() const { return singleStep_; }
    qint64 minimum() const { return minimum_; }
    qint64 maximum() const { return maximum_; }
    QString prefix() const { return prefix_; }
    QString suffix() const { return suffix_; }

    // These only store: no text update, no clamping.
    void setMinimum(qint64 minimum) { minimum_ = minimum; }
    void setMaximum(qint64 maximum) { maximum_ = maximum; }
    void setSingleStep(qint64 step) { singleStep_ = step; }
    void setRange(qint64 minimum, qint64 maximum);
    void setPrefix(const QString& prefix);
    void setSuffix(const QString& suffix);

    // Every keystroke is kept: Acceptable for a text the box takes as it stands, Intermediate
    // for any other, which the end of the edit refuses with its reason.
    QValidator::State validate(QString& input, int& pos) const override;
    // A text the box cannot take stays as typed.
    void fixup(QString& input) const override;

    virtual QString textFromValue(qint64 value) const;

signals:
    void valueChanged(const QString& text);
    void valueChanged(qlonglong value);

public slots:
    void setValue(qlonglong value);
    void stepUp();
    void stepDown();
    void stepBy(int steps) override;

protected slots:
    void onLineTextChange(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    StepEnabled stepEnabled() const override;

    virtual int base() const { return 10; }
    void showValue();

private slots:
    void toMaximum();
    void toMinimum();

private:
    liblumeyard::typednumber::Judged<qint64> judged(const QString& text) const;
    void finishEdit();
    void changeTo(qint64 value);
    // One single step up or down, held at the bounds; nothing where stepEnabled offers none.
    std::optional<qint64> stepped(bool up) const;

    qint64 value_ = 0;
    qint64 singleStep_ = 0;
    qint64 maximum_ = 0;
    qint64 minimum_ = 0;
    QString prefix_;
    QString suffix_;
    // The text as typed in this edit; null while the user only steps.
    QString typed_;
    qint64 beforeEdit_ = 0;
};

// The editor of integer features shown in hexadecimal: "0x" and upper-case digits; the digits
// are read with or without the prefix, in either case.
class HexSpinBox : public Int64SpinBox {
    Q_OBJECT
public:
    explicit HexSpinBox(QWidget* parent = nullptr);

    QString textFromValue(qint64 value) const override;

protected:
    int base() const override { return 16; }
};
