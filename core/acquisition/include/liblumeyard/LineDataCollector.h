// Adds the row and column profiles of a displayed frame at the chosen point to its
// frame-data message, and answers the line-profile switches with echoes.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kestrel::ipl {
class Image;
class PixelLine;
}  // namespace kestrel::ipl

namespace liblumeyard {

class LineDataCollector : public QObject {
    Q_OBJECT
public:
    explicit LineDataCollector(QObject* parent = nullptr);

    void setCollectHorizontal(bool on);
    void setCollectVertical(bool on);
    bool collectsHorizontal() const { return collectHorizontal_; }
    bool collectsVertical() const { return collectVertical_; }
    QPoint lineDataPoint() const;
    // On the image processing thread.
    void process(const std::shared_ptr<kestrel::ipl::Image>& frame, QJsonObject& message);

    static QJsonObject lineToJson(const kestrel::ipl::PixelLine& line);

public slots:
    void setLineDataPoint(QPoint point);

signals:
    void dataChanged(QJsonObject json);

private:
    QJsonObject lastMessage() const;

    std::atomic<bool> collectHorizontal_{false};
    std::atomic<bool> collectVertical_{false};
    // Both coordinates in one word, so that a frame never sees half of a new point.
    std::atomic<std::uint64_t> point_{0};
    mutable std::mutex lastMessageMutex_;
    QJsonObject lastMessage_;
};

}  // namespace liblumeyard
