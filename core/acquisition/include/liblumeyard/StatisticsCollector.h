// Turns the engine's counters into one "statistics" message per released frame, and
// keeps the display switch.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>

namespace kestrel_common {
class AcquisitionEngine;
}

namespace liblumeyard {

class StatisticsCollector : public QObject {
    Q_OBJECT
public:
    StatisticsCollector(std::shared_ptr<kestrel_common::AcquisitionEngine> engine, QObject* parent = nullptr);

    void update();
    void reset();
    bool isDisplayEnabled() const;
    void setDisplayEnabled(bool enabled);

signals:
    void dataChanged(QJsonObject json);

private:
    std::shared_ptr<kestrel_common::AcquisitionEngine> engine_;
    std::atomic<bool> displayEnabled_{true};
    std::uint64_t keptDeliveredFrames_ = 0;
};

}  // namespace liblumeyard
