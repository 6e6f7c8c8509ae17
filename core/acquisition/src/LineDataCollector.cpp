/*
 * Cuts the pixel row and pixel column through a chosen point out of the frames handed to it and
 * turns them into JSON. process() runs on the image worker's thread, reads the point and the two
 * switches, and adds the lines to a message that its caller then emits. A copy of that message is
 * kept under a mutex, and the switch setters send it again when a line is turned on.
 */
#include "liblumeyard/LineDataCollector.h"

#include <QJsonArray>
#include <algorithm>

#include "kestrel/ipl/PixelLine.h"
#include "liblumeyard/AcquisitionMessages.h"

namespace liblumeyard {

namespace {

std::uint64_t Pack(QPoint point)
{
    // Casting to unsigned 32 bits first keeps a negative y from spreading its sign into the half
    // that holds x: (3, -1) packs to 0x00000003FFFFFFFF.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(point.x())) << 32) |
           static_cast<std::uint32_t>(point.y());
}

QPoint Unpack(std::uint64_t word)
{
    return QPoint(static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32)),
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(word & 0xFFFFFFFFu)));
}

// The index clamped to the last row or column; negative when the line is not wanted.
std::int64_t ClampedIndex(int coordinate, std::uint64_t extent)
{
    // With 480 rows, 700 becomes 479 and -1 stays -1; an extent of 0 gives -1 as well, so an empty
    // image yields no line.
    return std::min<std::int64_t>(coordinate, static_cast<std::int64_t>(extent) - 1);
}

}  // namespace

LineDataCollector::LineDataCollector(QObject* parent) : QObject(parent) {}

void LineDataCollector::setLineDataPoint(QPoint point)
{
    point_ = Pack(point);
}

QPoint LineDataCollector::lineDataPoint() const
{
    return Unpack(point_);
}

QJsonObject LineDataCollector::lastMessage() const
{
    std::lock_guard<std::mutex> lock(lastMessageMutex_);
    return lastMessage_;
}

void LineDataCollector::setCollectHorizontal(bool on)
{
    collectHorizontal_ = on;
    emit dataChanged(messages::echoMessage(messages::kCollectHorizontalLineData, on));
    if (on) {
        // Gives the display something before the next frame arrives. lastMessage() returns a copy,
        // so its lock is released before any slot runs.
        emit dataChanged(lastMessage());
    }
}

void LineDataCollector::setCollectVertical(bool on)
{
    collectVertical_ = on;
    emit dataChanged(messages::echoMessage(messages::kCollectVerticalLineData, on));
    if (on) {
        emit dataChanged(lastMessage());
    }
}

void LineDataCollector::process(const std::shared_ptr<kestrel::ipl::Image>& frame, QJsonObject& message)
{
    const QPoint point = lineDataPoint();
    // QPoint counts (0, 0) as null, so that point selects no line.
    if (!frame || point.isNull()) {
        return;
    }
    using kestrel::ipl::PixelLineOrientation;
    if (collectHorizontal_) {
        const auto row = ClampedIndex(point.y(), frame->Height());
        if (row >= 0) {
            const kestrel::ipl::PixelLine line(*frame, PixelLineOrientation::Horizontal,
                                               static_cast<std::uint64_t>(row));
            message.insert(messages::kHorizontalLineData, lineToJson(line));
        }
    }
    if (collectVertical_) {
        const auto column = ClampedIndex(point.x(), frame->Width());
        if (column >= 0) {
            const kestrel::ipl::PixelLine line(*frame, PixelLineOrientation::Vertical,
                                               static_cast<std::uint64_t>(column));
            message.insert(messages::kVerticalLineData, lineToJson(line));
        }
    }
    // The copy takes the message whole, including entries the caller's other collectors added
    // before this call.
    if (!message.isEmpty()) {
        std::lock_guard<std::mutex> lock(lastMessageMutex_);
        lastMessage_ = message;
    }
}

QJsonObject LineDataCollector::lineToJson(const kestrel::ipl::PixelLine& line)
{
    QJsonArray channels;
    for (const auto& values : line.Values()) {
        QJsonArray array;
        for (const auto value : values) {
            array.append(static_cast<qint64>(value));
        }
        channels.append(QJsonObject{{QStringLiteral("values"), array}});
    }
    QJsonObject object;
    // QJsonValue has no constructor for unsigned 64-bit integers, hence the signed casts.
    object.insert(QStringLiteral("pixelFormat"), static_cast<qint64>(line.PixelFormat()));
    object.insert(QStringLiteral("pixelCoordinate"), static_cast<qint64>(line.Coordinate()));
    object.insert(QStringLiteral("horizontal"), line.Orientation() == kestrel::ipl::PixelLineOrientation::Horizontal);
    object.insert(QStringLiteral("channelData"), channels);
    return object;
}

}  // namespace liblumeyard
