// Enables, disables, shows or hides one widget from its feature's presence, availability
// and access status, directly or through one value of a selector.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "liblumeyard/UseCaseController.h"

#include <QWidget>

namespace liblumeyard {

class CameraInterface;

class CheckAccessModeUseCase : public UseCaseController {
    Q_OBJECT
public:
    using Condition = std::function<bool()>;

    // Features whose widgets stay enabled while present and available, whatever their access
    // status: the camera locks them while it acquires and the camera model then writes them by
    // stopping, writing and restarting acquisition.
    static const QStringList AcquisitionLockedFeatures;

    CheckAccessModeUseCase(CameraInterface* camera, const QString& featureName, const QString& selectorName,
                           const QString& selectorValue, QWidget* widget, QObject* parent, Condition condition);
    CheckAccessModeUseCase(CameraInterface* camera, const QString& featureName, QWidget* widget, QObject* parent,
                           Condition condition);

    void update();

private slots:
    // Whatever camera the proxy now stands for; the rule reads it afresh.
    void onCameraChanged();
    void onDataChanged(const QString& name, const QVector<int>& roles);

private:
    struct Facts {
        bool present = false;
        bool available = false;
        int access = 0;
    };

    Facts selectorFacts() const;
    Facts featureFacts() const;
    QString textValue(const QString& name) const;
    bool dependsOn(const QString& name) const;
    void applyAccessTable(int access);

    CameraInterface* camera_;
    QString featureName_;
    QString selectorName_;
    QString selectorValue_;
    QPointer<QWidget> widget_;
    Condition condition_;
    bool hasSelector_;
};

}  // namespace liblumeyard
