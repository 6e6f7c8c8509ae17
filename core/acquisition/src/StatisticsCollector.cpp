/*
 * Passes the engine's acquisition statistics on as a message each time update() is called, while
 * reset() clears them in the engine itself.
 */
#include "liblumeyard/StatisticsCollector.h"

#include "liblumeyard/AcquisitionEngine.h"
#include "liblumeyard/AcquisitionMessages.h"

namespace liblumeyard {

StatisticsCollector::StatisticsCollector(std::shared_ptr<kestrel_common::AcquisitionEngine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine))
{
}

void StatisticsCollector::update()
{
    const auto statistics = engine_->Statistics();
    double deliveredFps = 0.0;
    // With the display off, the delivered count stays at the last value taken while it was on and
    // the rate is sent as 0.
    if (displayEnabled_) {
        keptDeliveredFrames_ = statistics.deliveredFrames;
        deliveredFps = statistics.deliveredFps;
    }
    emit dataChanged(messages::statisticsMessage(statistics, keptDeliveredFrames_, deliveredFps));
}

void StatisticsCollector::reset()
{
    engine_->ResetStatistics();
}

bool StatisticsCollector::isDisplayEnabled() const
{
    return displayEnabled_;
}

void StatisticsCollector::setDisplayEnabled(bool enabled)
{
    displayEnabled_ = enabled;
}

}  // namespace liblumeyard
