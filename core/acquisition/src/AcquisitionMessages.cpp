/*
 * Builds the JSON messages for acquisition statistics, image information and echoed switches. The
 * statistics and image messages wrap their fields in an inner object under one outer key, which
 * names the kind of message, while an echo puts its value directly under the key the caller
 * passes.
 */
#include "liblumeyard/AcquisitionMessages.h"

#include "liblumeyard/AcquisitionEngine.h"

namespace liblumeyard::messages {

// QJsonValue has no constructor for unsigned 64-bit integers, so the count travels as a double,
// exact up to 2^53 = 9007199254740992 and rounded beyond that.
QJsonValue countValue(std::uint64_t count)
{
    return QJsonValue(static_cast<double>(count));
}

QJsonObject statisticsMessage(const kestrel_common::AcquisitionStatistics& statistics, std::uint64_t deliveredFrames,
                              double deliveredFps)
{
    QJsonObject object;
    object.insert(QStringLiteral("acquiredFrames"), countValue(statistics.acquiredFrames));
    object.insert(QStringLiteral("deliveredFrames"), countValue(deliveredFrames));
    object.insert(QStringLiteral("underrunFrames"), countValue(statistics.underrunFrames));
    object.insert(QStringLiteral("incompleteFrames"), countValue(statistics.incompleteFrames));
    object.insert(QStringLiteral("acquiredFps"), statistics.acquiredFps);
    object.insert(QStringLiteral("deliveredFps"), deliveredFps);
    return QJsonObject{{kStatistics, object}};
}

QJsonObject imageInfoMessage(const QString& pixelFormatName, std::int64_t width, std::int64_t height)
{
    QJsonObject object;
    object.insert(QStringLiteral("pixelFormat"), pixelFormatName);
    object.insert(QStringLiteral("width"), static_cast<qint64>(width));
    object.insert(QStringLiteral("height"), static_cast<qint64>(height));
    return QJsonObject{{kImageInfo, object}};
}

QJsonObject echoMessage(const QString& key, bool on)
{
    return QJsonObject{{key, on}};
}

}  // namespace liblumeyard::messages
