// A label showing one role of a feature. Limits of float features are shown with two
// decimals in the system locale. Like every node widget it follows the selected camera.
#pragma once

#include <QLabel>
#include <QVector>

namespace liblumeyard {

class CameraInterface;
class CheckAccessModeUseCase;
class FeatureChangedUseCase;
class GainFeatureUseCase;
class SelectorFeatureUseCase;
class StringFeatureUseCase;
class StringFeatureUseCaseInterface;

class NodeLabel : public QLabel {
    Q_OBJECT
public:
    explicit NodeLabel(QWidget* parent = nullptr);

    void setUseCase(FeatureChangedUseCase* useCase, int role);
    void setUseCase(StringFeatureUseCase* useCase, int role);
    void setUseCase(SelectorFeatureUseCase* useCase, int role);
    void setUseCase(GainFeatureUseCase* useCase, int role);

private slots:
    void onDataChanged(const QString& name, const QVector<int>& roles);

private:
    void bind(FeatureChangedUseCase* useCase, int role, CheckAccessModeUseCase* access);
    QString selectorText() const;
    QString featureText(const QString& name) const;

    StringFeatureUseCaseInterface* stringUseCase_ = nullptr;
    SelectorFeatureUseCase* selectorUseCase_ = nullptr;
    CheckAccessModeUseCase* access_ = nullptr;
    QObject* source_ = nullptr;
    CameraInterface* camera_ = nullptr;
    int role_ = 269;
};

}  // namespace liblumeyard
