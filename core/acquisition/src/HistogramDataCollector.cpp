/*
 * Adds a frame's histogram to an outgoing JSON message while it is switched on. process() computes
 * the histogram and histogramToJson() turns it into an object with the pixel format and an array
 * with one element per channel.
 */
#include "liblumeyard/HistogramDataCollector.h"

#include <QJsonArray>

#include "kestrel/ipl/Histogram.h"
#include "liblumeyard/AcquisitionMessages.h"

namespace liblumeyard {

HistogramDataCollector::HistogramDataCollector(QObject* parent) : QObject(parent) {}

void HistogramDataCollector::setEnabled(bool enabled)
{
    enabled_ = enabled;
}

bool HistogramDataCollector::isEnabled() const
{
    return enabled_;
}

void HistogramDataCollector::process(const std::shared_ptr<kestrel::ipl::Image>& frame, QJsonObject& message) const
{
    // When disabled or without a frame, the message stays as it was, without a histogram key.
    if (!enabled_ || !frame) {
        return;
    }
    const kestrel::ipl::Histogram histogram(*frame);
    message.insert(messages::kHistogramData, histogramToJson(histogram));
}

QJsonObject HistogramDataCollector::histogramToJson(const kestrel::ipl::Histogram& histogram)
{
    QJsonArray channels;
    for (const auto& channel : histogram.Channels()) {
        QJsonArray bins;
        for (const auto bin : channel.bins) {
            bins.append(messages::countValue(bin));
        }
        QJsonObject element;
        element.insert(QStringLiteral("pixelSum"), messages::countValue(channel.pixelSum));
        element.insert(QStringLiteral("pixelCount"), messages::countValue(channel.pixelCount));
        element.insert(QStringLiteral("bins"), bins);
        channels.append(element);
    }
    QJsonObject object;
    // QJsonValue has no constructor for unsigned integers, hence the cast to qint64.
    object.insert(QStringLiteral("pixelFormat"), static_cast<qint64>(histogram.PixelFormat()));
    object.insert(QStringLiteral("channelData"), channels);
    return object;
}

}  // namespace liblumeyard
