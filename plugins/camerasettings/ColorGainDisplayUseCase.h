// Shows, for one colour, the one gain row the camera offers: the analog gain when its
// selector entry is accessible, else the digital gain, else the plain one.
#pragma once

#include <QList>
#include <QString>
#include <QVector>

#include "liblumeyard/FeatureRole.h"
#include "liblumeyard/UseCaseController.h"

class QWidget;

namespace liblumeyard {
class CameraInterface;
}  // namespace liblumeyard

class ColorGainDisplayUseCase : public liblumeyard::UseCaseController {
    Q_OBJECT
public:
    ColorGainDisplayUseCase(liblumeyard::CameraInterface* camera, const QString& feature, const QString& selectorName,
                            const QString& analogValue, const QString& digitalValue, const QString& plainValue,
                            const QList<QWidget*>& analogWidgets, const QList<QWidget*>& digitalWidgets,
                            const QList<QWidget*>& plainWidgets, QObject* parent);

private slots:
    void onCameraChanged();
    void onDataChanged(const QString& name, const QVector<int>& roles);

private:
    enum class Row { Analog, Digital, Plain };
    Row chooseRow() const;
    bool isAccessible(const liblumeyard::SelectorBlock& table, const QString& selectorValue) const;
    void showRow(Row row);

    QString feature_;
    QList<QWidget*> analogWidgets_;
    QList<QWidget*> digitalWidgets_;
    QList<QWidget*> plainWidgets_;
    liblumeyard::CameraInterface* camera_;
    QString selectorName_;
    QString analogValue_;
    QString digitalValue_;
    QString plainValue_;
};
