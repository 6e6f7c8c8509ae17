// Announces changes of the host's automatic modes that did not come through the host
// features' own writes, above all a "Once" run that has ended by itself.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>

class AutoFeaturesManager;

class HostAutoFeaturesPoller : public QObject {
    Q_OBJECT
public:
    // Throws std::runtime_error "autoFeaturesManager == nullptr" for a null manager.
    HostAutoFeaturesPoller(AutoFeaturesManager* manager, std::int64_t intervalMs);
    ~HostAutoFeaturesPoller() override;

    void setExposureMode(int mode) { lastExposure_ = mode; }
    void setGainMode(int mode) { lastGain_ = mode; }
    void setWhiteBalanceMode(int mode) { lastWhiteBalance_ = mode; }
    void setExposureNotify(bool on) { exposureNotify_ = on; }
    void setGainNotify(bool on) { gainNotify_ = on; }
    void setWhiteBalanceNotify(bool on) { whiteBalanceNotify_ = on; }
    void notifyAll();

    std::int64_t interval() const { return interval_; }

signals:
    void dataChanged(QString name, QVector<int> roles);

private:
    void run();
    void follow(int mode, std::atomic<int>& last, const std::atomic<bool>& notify, const QString& name,
                const QVector<int>& roles);

    AutoFeaturesManager* manager_;
    std::atomic<bool> stop_{false};
    const std::int64_t interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::future<void> poll_;
    std::atomic<int> lastExposure_;
    std::atomic<int> lastGain_;
    std::atomic<int> lastWhiteBalance_;
    std::atomic<bool> exposureNotify_{false};
    std::atomic<bool> gainNotify_{false};
    std::atomic<bool> whiteBalanceNotify_{false};
};
