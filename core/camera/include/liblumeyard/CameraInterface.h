// The abstract camera of the whole program: everything above the camera model reads and
// writes a camera by feature name and item-data role through this interface.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <vector>

#include "liblumeyard/FeatureRole.h"

namespace liblumeyard {

class AcquisitionController;
class Features;

// Features are addressed by name and a plain int role, so callers need neither node types nor the
// concrete camera class. Both Camera and CameraProxy implement it, which lets a single opened
// camera and the current selection be used alike.
class CameraInterface : public QObject {
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(float)>;

    explicit CameraInterface(QObject* parent = nullptr) : QObject(parent) {}
    ~CameraInterface() override = default;

    // Only a request: the object may still exist when this returns, and the interface has no
    // signal for the end. Camera adds readyForDeletion for that.
    virtual void requestDeletion() = 0;
    virtual QString key() const = 0;
    virtual QString modelName() const = 0;
    virtual QString serialNumber() const = 0;
    // Check for null before use; Camera's pointer, for one, starts out null.
    virtual AcquisitionController* acquisitionController() const = 0;
    virtual std::vector<Features*> features() const = 0;
    virtual void notifyAll() = 0;
    virtual bool hasFeature(const QString& name) const = 0;
    virtual QVariant data(const QString& name, int role) const = 0;
    // A missing record comes back as five invalid QVariants, so test isValid() before converting.
    virtual SelectorValues selectorData(const QString& selectorName, const QVariant& selectorValue,
                                        const QString& featureName) const = 0;
    virtual bool setData(const QString& name, const QVariant& value, int role) = 0;
    virtual bool setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                                 const QVariant& value, int role) = 0;
    virtual void notifyFeature(const QString& name, bool recursive) = 0;
    virtual void updateFeature(const QString& name, bool recursive) = 0;
    virtual bool isPollingDisabled() const = 0;
    virtual void setPollingDisabled(bool disabled) = 0;
    // The stream is borrowed and must outlive the call. CameraProxy lets file operations run on
    // pool threads, so a progress callback should not touch widgets directly.
    virtual void downloadFile(const QString& fileName, std::ostream& output, ProgressCallback progress) = 0;
    virtual void downloadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress) = 0;
    virtual void uploadFile(const QString& fileName, std::istream& input, ProgressCallback progress) = 0;
    virtual void uploadFile(const QString& fileName, const QString& hostPath, ProgressCallback progress) = 0;
    virtual void deleteFile(const QString& fileName) = 0;
    virtual int64_t fileSize(const QString& fileName) = 0;
    virtual int64_t maxFileSize(const QString& fileName) = 0;

signals:
    // CameraProxy overloads this name with a QJsonObject signal, so a pointer-to-member connect on
    // the proxy has to pick the overload.
    void dataChanged(const QString& name, const QVector<int>& roles);
};

}  // namespace liblumeyard
