// Spin boxes over the full 64-bit range, which QSpinBox's int cannot hold.
#pragma once

#include <QAbstractSpinBox>
#include <optional>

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

    QValidator::State validate(QString& input, int& pos) const override;

    virtual qint64 valueFromText(const QString& text) const;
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

    // The text between prefix and suffix.
    QString digitsOf(const QString& input) const;
    // Decimal or hexadecimal reading of the digits, with the range and case rules.
    QValidator::State validateDigits(const QString& input, const QString& digits, int base) const;
    void showValue();

private slots:
    void toMaximum();
    void toMinimum();

private:
    void changeTo(qint64 value);
    // One single step up or down, held at the bounds; nothing where stepEnabled offers none.
    std::optional<qint64> stepped(bool up) const;

    qint64 value_ = 0;
    qint64 singleStep_ = 0;
    qint64 maximum_ = 0;
    qint64 minimum_ = 0;
    QString prefix_;
    QString suffix_;
};

// The editor of integer features shown in hexadecimal: "0x" and upper-case digits.
class HexSpinBox : public Int64SpinBox {
    Q_OBJECT
public:
    explicit HexSpinBox(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    qint64 valueFromText(const QString& text) const override;
    QString textFromValue(qint64 value) const override;
};
