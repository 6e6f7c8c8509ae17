// A slider bound to a numeric feature in slider units of one increment each. Dragging,
// clicking the groove, arrow-key releases and the wheel write; while the handle is held,
// notifications are kept and applied on release.
#pragma once

#include <QSlider>
#include <QVector>

namespace liblumeyard {

class CheckAccessModeUseCase;
class GainFeatureUseCase;
class LogarithmicFeatureUseCase;
class RangeFeatureUseCase;
class RangeFeatureUseCaseInterface;
class SelectorFeatureUseCase;

class NodeSlider : public QSlider {
    Q_OBJECT
public:
    explicit NodeSlider(QWidget* parent = nullptr);

    void setUseCase(RangeFeatureUseCase* useCase);
    void setUseCase(LogarithmicFeatureUseCase* useCase);
    void setUseCase(SelectorFeatureUseCase* useCase);
    void setUseCase(GainFeatureUseCase* useCase);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void onDataChanged(const QString& name, const QVector<int>& roles);
    void onSliderMoved(int value);
    void onSliderReleased();

private:
    template <class Source, class Signal>
    void bind(RangeFeatureUseCaseInterface* useCase, Source* source, Signal signal, CheckAccessModeUseCase* access);
    void applyIncrement(double increment, double minimum, double maximum, double value);
    int clampedToRange(qint64 position) const;
    void step(int direction);
    void restoreFromCache();

    RangeFeatureUseCaseInterface* useCase_ = nullptr;
    QObject* source_ = nullptr;
    CheckAccessModeUseCase* access_ = nullptr;
    bool moving_ = false;
    double scale_ = 1.0;
    int value_ = 0;
    int singleStep_ = 0;
    int minimum_ = 0;
    int maximum_ = 0;
};

}  // namespace liblumeyard
