// Adds the "histogramData" of a displayed frame to its frame-data message while switched on.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <atomic>
#include <memory>

namespace kestrel::ipl {
class Histogram;
class Image;
}  // namespace kestrel::ipl

namespace liblumeyard {

class HistogramDataCollector : public QObject {
    Q_OBJECT
public:
    explicit HistogramDataCollector(QObject* parent = nullptr);

    void setEnabled(bool enabled);
    bool isEnabled() const;
    // On the image processing thread.
    void process(const std::shared_ptr<kestrel::ipl::Image>& frame, QJsonObject& message) const;

    // "pixelFormat" as the integer code; the sums, counts and bins as full-width numbers.
    static QJsonObject histogramToJson(const kestrel::ipl::Histogram& histogram);

private:
    std::atomic<bool> enabled_{false};
};

}  // namespace liblumeyard
