// The JSON messages of the acquisition pipeline: what it reports besides the images
// ("statistics", "imageInfo", the frame-data message, the line-profile echoes) and the
// commands that steer it.
#pragma once

#include <QJsonObject>
#include <QString>
#include <cstdint>

namespace kestrel_common {
struct AcquisitionStatistics;
}

namespace liblumeyard::messages {

// Outgoing kinds.
inline const QString kStatistics = QStringLiteral("statistics");
inline const QString kImageInfo = QStringLiteral("imageInfo");
inline const QString kHistogramData = QStringLiteral("histogramData");
inline const QString kHorizontalLineData = QStringLiteral("horizontalLineData");
inline const QString kVerticalLineData = QStringLiteral("verticalLineData");

// Commands, in the order in which they are tried; the first present wins. The two line
// switches are echoed under their own key.
inline const QString kCollectHistogramData = QStringLiteral("collectHistogramData");
inline const QString kCollectHorizontalLineData = QStringLiteral("collectHorizontalLineData");
inline const QString kCollectVerticalLineData = QStringLiteral("collectVerticalLineData");
inline const QString kMousePos = QStringLiteral("mousePos");
inline const QString kClearStatistics = QStringLiteral("clearStatistics");

// {"statistics": {...}} from the engine's counters, with the delivered values chosen by
// the display switch.
QJsonObject statisticsMessage(const kestrel_common::AcquisitionStatistics& statistics, std::uint64_t deliveredFrames,
                              double deliveredFps);

// {"imageInfo": {"pixelFormat": name, "width", "height"}}.
QJsonObject imageInfoMessage(const QString& pixelFormatName, std::int64_t width, std::int64_t height);

// {"collectHorizontalLineData": on} or the vertical one.
QJsonObject echoMessage(const QString& key, bool on);

// A count as a JSON number: exact up to 2^53, where a 32-bit value would wrap at 2^31.
QJsonValue countValue(std::uint64_t count);

}  // namespace liblumeyard::messages
