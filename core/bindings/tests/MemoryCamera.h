// A camera held in memory for tests of single widget and use-case rules: features are maps of
// roles, writes are recorded, and the test decides what is announced and when. Like the camera
// proxy it tells through cameraChanged that another camera stands behind it.
#pragma once

#include <QHash>
#include <QStringList>
#include <QVector>

#include "liblumeyard/CameraInterface.h"
#include "liblumeyard/FeatureRole.h"

namespace liblumeyard::testing {

using kestrel::core::nodes::NodeAccessStatus;
using kestrel::core::nodes::NodeType;

constexpr int role(FeatureRole r)
{
    return static_cast<int>(r);
}

class MemoryCamera : public CameraInterface {
    Q_OBJECT
public:
    struct Write {
        QString name;
        QVariant value;
        int role = 0;
        QString selectorName;  // empty for a write without selector
        QVariant selectorValue;
    };

    explicit MemoryCamera(const QString& key = QStringLiteral("camera-1"), QObject* parent = nullptr);

    // Features as the camera model fills them: the node type and access status as the node
    // enumerations, numbers as the feature's own type.
    void addInteger(const QString& name, qint64 minimum, qint64 maximum, qint64 increment, qint64 value,
                    NodeAccessStatus access = NodeAccessStatus::ReadWrite);
    void addFloat(const QString& name, double minimum, double maximum, double increment, double value,
                  NodeAccessStatus access = NodeAccessStatus::ReadWrite);
    void addBoolean(const QString& name, bool value, NodeAccessStatus access = NodeAccessStatus::ReadWrite);
    void addCommand(const QString& name, NodeAccessStatus access = NodeAccessStatus::WriteOnly);
    // Entries by display name; the symbolic names are the display names without blanks.
    void addEnumeration(const QString& name, const QStringList& entries, const QString& current,
                        const QStringList& unavailable = {}, NodeAccessStatus access = NodeAccessStatus::ReadWrite);

    // Sets one role without announcing it.
    void set(const QString& name, int role, const QVariant& value);
    void set(const QString& name, FeatureRole r, const QVariant& value) { set(name, role(r), value); }
    void setCurrentEntry(const QString& name, const QString& displayName);
    void remove(const QString& name);

    void announce(const QString& name, const QVector<int>& roles);
    // Sets one role and announces it.
    void change(const QString& name, FeatureRole r, const QVariant& value);

    // As the proxy switches cameras: the new key, cameraChanged, then every feature announced.
    void select(const QString& key);
    // As the proxy loses its camera: no key and no features, then cameraChanged.
    void removeCamera();

    QVector<Write> writes;
    bool refuseWrites = false;
    int executions(const QString& command) const;

    void requestDeletion() override {}
    QString key() const override { return key_; }
    QString modelName() const override { return key_.isEmpty() ? QString() : QStringLiteral("QVR-MEM"); }
    QString serialNumber() const override { return key_; }
    AcquisitionController* acquisitionController() const override { return nullptr; }
    std::vector<Features*> features() const override { return {}; }
    void notifyAll() override;
    bool hasFeature(const QString& name) const override;
    QVariant data(const QString& name, int role) const override;
    SelectorValues selectorData(const QString& selectorName, const QVariant& selectorValue,
                                const QString& featureName) const override;
    bool setData(const QString& name, const QVariant& value, int role) override;
    bool setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                         const QVariant& value, int role) override;
    void notifyFeature(const QString& name, bool) override;
    void updateFeature(const QString&, bool) override {}
    bool isPollingDisabled() const override { return false; }
    void setPollingDisabled(bool) override {}
    void downloadFile(const QString&, std::ostream&, ProgressCallback) override {}
    void downloadFile(const QString&, const QString&, ProgressCallback) override {}
    void uploadFile(const QString&, std::istream&, ProgressCallback) override {}
    void uploadFile(const QString&, const QString&, ProgressCallback) override {}
    void deleteFile(const QString&) override {}
    int64_t fileSize(const QString&) override { return 0; }
    int64_t maxFileSize(const QString&) override { return 0; }

signals:
    void cameraChanged(liblumeyard::CameraInterface* camera);

private:
    void addFeature(const QString& name, NodeType type, NodeAccessStatus access);

    QString key_;
    QStringList order_;
    QHash<QString, QHash<int, QVariant>> features_;
};

}  // namespace liblumeyard::testing
