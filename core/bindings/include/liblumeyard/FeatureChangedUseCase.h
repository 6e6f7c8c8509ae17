// Relays the camera's change notifications for a few watched feature names while a
// condition holds; widgets and dialogs listen to this relay, never to the camera.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "liblumeyard/UseCaseController.h"

namespace liblumeyard {

class CameraInterface;

class FeatureChangedUseCase : public UseCaseController {
    Q_OBJECT
public:
    using Condition = std::function<bool()>;

    FeatureChangedUseCase(CameraInterface* camera, const QString& name, QObject* parent, Condition condition);
    FeatureChangedUseCase(CameraInterface* camera, const QStringList& names, QObject* parent, Condition condition);

    CameraInterface* camera() const;
    // The watched name at index, or an empty string outside the list.
    QString name(int index) const;

signals:
    void dataChanged(const QString& name, const QVector<int>& roles);

private slots:
    void onDataChanged(const QString& name, const QVector<int>& roles);

private:
    CameraInterface* camera_;
    QStringList names_;
    Condition condition_;
};

}  // namespace liblumeyard
