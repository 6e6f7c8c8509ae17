// A numeric feature under one fixed value of its selector (for example "Gain" under
// "GainSelector" = "AnalogRed"), so that one page can show every selector value side by side.
// Normalized, it reports its numbers in increments, for a slider that steps in whole units.
#pragma once

#include <QVariant>

#include "liblumeyard/FeatureChangedUseCase.h"
#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/RangeFeatureUseCaseInterface.h"

namespace liblumeyard {

class SelectorFeatureUseCase : public FeatureChangedUseCase, public RangeFeatureUseCaseInterface {
    Q_OBJECT
public:
    SelectorFeatureUseCase(CameraInterface* camera, const QString& featureName, const QString& selectorName,
                           const QString& selectorValue, QObject* parent);

    QString selectorName() const;
    QString selectorValue() const;
    void setNormalized();

    QVariant minimum() const override;
    QVariant maximum() const override;
    QVariant increment() const override;
    QVariant value() const override;
    bool setValue(const QVariant& value) override;

signals:
    // The feature's roles that changed under this selector value; the one its users connect to.
    void dataChanged(const QString& name, const QVector<int>& roles);

private slots:
    void onCameraChanged();
    void onDataChanged(const QString& name, const QVector<int>& roles);

private:
    QVariant scaled(const QVariant& cached) const;
    QVector<int> updateCache(const SelectorValues& record);

    QString featureName_;
    QString selectorName_;
    QString selectorValue_;
    CameraInterface* camera_;
    mutable double factor_ = 1.0;
    bool normalized_ = false;
    QVariant minimum_;
    QVariant maximum_;
    QVariant increment_;
    QVariant value_;
};

}  // namespace liblumeyard
