// Shows the gain rows whose selector value the camera offers: several rows can be shown at
// once, and the third row stands in when neither of the first two is offered.
#pragma once

#include <QList>
#include <QString>
#include <QVector>

#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/UseCaseController.h"

class QWidget;

namespace liblumeyard {
class CameraInterface;
}

class GainDisplayUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    // The camera must be the camera proxy: its cameraChanged re-evaluates the rows.
    GainDisplayUseCase(liblumeyard::CameraInterface* camera, const QString& feature, const QString& selectorName,
                       const QString& valueA, const QString& valueB, const QString& valueC,
                       const QList<QWidget*>& widgetsA, const QList<QWidget*>& widgetsB,
                       const QList<QWidget*>& widgetsC, QObject* parent);

    // True when the block holds the feature under the selector value with an access status
    // above Not-Available.
    static bool isAccessible(const liblumeyard::SelectorBlock& block, const QString& selectorValue,
                             const QString& feature);

private slots:
    void onCameraChanged(liblumeyard::CameraInterface* cameraInterface);
    void onDataChanged(const QString& name, const QVector<int>& roles);

private:
    void update();
    void showOnlyFallback();

    QString feature_;
    QList<QWidget*> widgetsA_;
    QList<QWidget*> widgetsB_;
    QList<QWidget*> widgetsC_;
    liblumeyard::CameraInterface* camera_;
    QString selectorName_;
    QString valueA_;
    QString valueB_;
    QString valueC_;
};
