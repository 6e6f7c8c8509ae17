// The camera's pseudo features that the host computes or controls: the switches that move
// automatic exposure, gain and white balance to the host, their modes and parameters,
// frame skipping and the display gamma, read and written like camera features.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

class AutoFeaturesManager;
class HostAutoFeaturesPoller;

namespace kestrel::ipl {
class GammaCorrector;
}

namespace liblumeyard {

class CameraInterface;

class HostFeatures : public QObject {
    Q_OBJECT
public:
    explicit HostFeatures(CameraInterface* camera, QObject* parent = nullptr);
    ~HostFeatures() override;

    // Once, when the camera's feature trees and controller exist.
    void initialize();
    bool isHostFeature(const QString& name) const;
    QVariant data(const QString& name, int role) const;
    bool setData(const QString& name, const QVariant& value, int role);
    void notifyAll();
    void setExposureAutoHostEnabled(bool enable);
    void setGainAutoHostEnabled(bool enable);
    void setBalanceWhiteAutoHostEnabled(bool enable);
    bool exposureHostEnabled() const { return exposureHostEnabled_; }
    bool gainHostEnabled() const { return gainHostEnabled_; }
    bool whiteBalanceHostEnabled() const { return whiteBalanceHostEnabled_; }
    bool cameraHasBrightnessFeatures() const { return cameraHasBrightnessFeatures_; }
    std::shared_ptr<AutoFeaturesManager>& autoFeaturesManager() { return autoFeatures_; }
    std::shared_ptr<kestrel::ipl::GammaCorrector>& gammaCorrector() { return gamma_; }

    static int autoModeFromText(const QVariant& value);

signals:
    void dataChanged(QString name, QVector<int> roles);

private:
    void moveToOwner(const QString& name, bool& flag, bool enable);
    bool brightnessOnHost() const;
    bool setBrightness(const QString& name, const QVariant& value);
    bool setSkipFrames(const QVariant& value);
    bool setGamma(const QVariant& value);
    QVariant modeData(const QString& name, int role, int mode, bool available) const;
    // What the range roles of one numeric pseudo feature answer.
    struct Range {
        QVariant value;
        QVariant minimum;
        QVariant maximum;
        QVariant increment;
        bool writable;
    };
    QVariant rangeData(const QString& name, int role) const;
    Range rangeOf(const QString& name) const;

    CameraInterface* camera_;
    std::shared_ptr<AutoFeaturesManager> autoFeatures_;
    std::unique_ptr<HostAutoFeaturesPoller> poller_;
    std::shared_ptr<kestrel::ipl::GammaCorrector> gamma_;
    bool exposureHostEnabled_ = false;
    bool gainHostEnabled_ = false;
    bool whiteBalanceHostEnabled_ = false;
    bool cameraHasBrightnessFeatures_ = true;
};

}  // namespace liblumeyard
