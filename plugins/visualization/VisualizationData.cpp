/*
 * Turns JSON messages from a camera proxy into painter paths with pens and emits them as one
 * bundle for the docks. In the other direction, the request methods send the camera a one-key JSON
 * object that switches a collection on or off. setCamera chooses the proxy that both directions
 * use. The conversion functions are static and work from their arguments alone, so they can be
 * used without a camera.
 */
#include "VisualizationData.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <exception>

#include "crumbix/log/Journal.h"
#include "kestrel/ipl/Image.h"
#include "liblumeyard/AcquisitionMessages.h"
#include "liblumeyard/CameraProxy.h"

namespace {

// The line-profile docks fix their scene height at 1100, this value plus a margin, so the two have
// to change together.
constexpr double kFullScale = 1000.0;

// One unit wide per value, kFullScale high at the maximum, upwards in negative y. A maximum
// of 0, or a value the scale cannot hold, draws flat rather than putting infinities into
// the path.
QPainterPath stepOutline(const QJsonArray& values, double maximum)
{
    QPainterPath path(QPointF(0, 0));
    // NaN fails the comparison too, so a zero, negative, NaN or infinite maximum gives scale 0.
    // With a maximum of 255 the value 127.5 lands at y = -500.
    const double scale = maximum > 0 && std::isfinite(maximum) ? kFullScale / maximum : 0.0;
    for (int k = 0; k < values.size(); ++k) {
        double y = -values.at(k).toDouble() * scale;
        // A finite value times a finite scale can still overflow, as 1e308 does with a maximum of
        // 1e-300.
        if (!std::isfinite(y)) {
            y = 0;
        }
        // Two points per value make a flat tread from k to k + 1; the line to the next value's
        // first point is the vertical riser.
        path.lineTo(k, y);
        path.lineTo(k + 1, y);
    }
    return path;
}

void logFailure(const char* what)
{
    crumbix::log::Journal::Instance().Log(std::string("Couldn't draw the visualization data: ") + what,
                                          "[Visualization]", "", "", crumbix::log::Level::Error, 0);
}

}  // namespace

VisualizationData::VisualizationData(QObject* parent) : QObject(parent)
{
    // Queued connections need the signal's argument type registered under the name used in its
    // declaration.
    qRegisterMetaType<VisualizationItems>("VisualizationData::VisualizationItems");
}

void VisualizationData::setCamera(liblumeyard::CameraProxy* camera)
{
    if (camera_ != nullptr) {
        // Removes all connections from the old proxy to this object, so that its data no longer
        // arrives after the switch.
        disconnect(camera_, nullptr, this, nullptr);
    }
    camera_ = camera;
    if (camera_ != nullptr) {
        connect(camera_, qOverload<QJsonObject>(&liblumeyard::CameraProxy::dataChanged), this,
                &VisualizationData::onDataChanged);
    }
}

void VisualizationData::requestHistogram(bool on)
{
    send(liblumeyard::messages::kCollectHistogramData, on);
}

void VisualizationData::requestLineProfile(bool on, bool horizontal)
{
    send(horizontal ? liblumeyard::messages::kCollectHorizontalLineData
                    : liblumeyard::messages::kCollectVerticalLineData,
         on);
}

void VisualizationData::send(const QString& request, bool on)
{
    // Without a camera the request is dropped and not kept for later; the docks ask again when
    // shown or when the selected camera changes.
    if (camera_ != nullptr) {
        camera_->sendData(QJsonObject{{request, on}});
    }
}

// The colour follows the start of the format's name. Names outside the tested families keep the
// black of a default QPen, and a fourth channel, as in RGBA, is white.
QPen VisualizationData::channelPen(int pixelFormat, int channel)
{
    QPen pen;
    const QString name = QString::fromStdString(kestrel::ipl::PixelFormatName(static_cast<std::uint32_t>(pixelFormat)));
    static const QColor kOrdered[] = {Qt::red, Qt::green, Qt::blue};
    if (name.startsWith(QLatin1String("Mono")) || name.startsWith(QLatin1String("Bayer"))) {
        pen.setColor(QColor(192, 192, 192));
    } else if (name.startsWith(QLatin1String("BGR"))) {
        // Channel 0 of a BGR format takes entry 2, blue, and channel 2 takes entry 0, red.
        pen.setColor(channel < 3 ? kOrdered[2 - channel] : QColor(Qt::white));
    } else if (name.startsWith(QLatin1String("RGB"))) {
        pen.setColor(channel < 3 ? kOrdered[channel] : QColor(Qt::white));
    }
    // Width 0 makes the pen cosmetic: the line stays one pixel wide although the views scale x and
    // y by very different factors.
    pen.setWidth(0);
    return pen;
}

VisualizationData::LineProfile VisualizationData::lineProfileFrom(const QJsonObject& data)
{
    const int code = data.value(QStringLiteral("pixelFormat")).toInt(0);
    // An unknown format code throws here; onDataChanged catches it.
    return lineProfileFrom(data, kestrel::ipl::PixelFormat(static_cast<std::uint32_t>(code)).MaxValue());
}

VisualizationData::LineProfile VisualizationData::lineProfileFrom(const QJsonObject& data, double maximum)
{
    const int code = data.value(QStringLiteral("pixelFormat")).toInt(0);
    LineProfile profile;
    const QJsonArray channels = data.value(QStringLiteral("channelData")).toArray();
    for (int i = 0; i < channels.size(); ++i) {
        const QJsonArray values = channels.at(i).toObject().value(QStringLiteral("values")).toArray();
        profile.items.append({stepOutline(values, maximum), channelPen(code, i)});
        // The dock uses this count as its scene width, so the first channel's length stands for
        // all channels.
        if (i == 0) {
            profile.valueCount = values.size();
        }
    }
    return profile;
}

// Scales each channel to its own largest bin, so heights cannot be compared across channels: peaks
// of 30 and 90 both reach 1000.
QList<VisualizationData::PathItem> VisualizationData::histogramFrom(const QJsonObject& data)
{
    const int code = data.value(QStringLiteral("pixelFormat")).toInt(0);
    QList<PathItem> items;
    const QJsonArray channels = data.value(QStringLiteral("channelData")).toArray();
    for (int i = 0; i < channels.size(); ++i) {
        const QJsonArray bins = channels.at(i).toObject().value(QStringLiteral("bins")).toArray();
        double largest = 0;
        for (const QJsonValue& bin : bins) {
            largest = std::max(largest, bin.toDouble());
        }
        // A channel without a positive bin still gets an entry, with an empty path, because the
        // view chooses what to show by the number of items.
        items.append({largest > 0 ? stepOutline(bins, largest) : QPainterPath(), channelPen(code, i)});
    }
    return items;
}

// An absent or empty object leaves its part of the items empty, which the docks take as nothing
// new. The signal goes out even when all three parts are empty.
void VisualizationData::onDataChanged(QJsonObject json)
{
    namespace messages = liblumeyard::messages;
    VisualizationItems items;
    try {
        const QJsonObject horizontal = json.value(messages::kHorizontalLineData).toObject();
        if (!horizontal.isEmpty()) {
            items.horizontal = lineProfileFrom(horizontal);
        }
        const QJsonObject vertical = json.value(messages::kVerticalLineData).toObject();
        if (!vertical.isEmpty()) {
            items.vertical = lineProfileFrom(vertical);
        }
        const QJsonObject histogram = json.value(messages::kHistogramData).toObject();
        if (!histogram.isEmpty()) {
            items.histogram = histogramFrom(histogram);
        }
    } catch (const std::exception& e) {
        // An unknown pixel format: nothing of this object is drawn.
        logFailure(e.what());
        return;
    }
    emit visualizationDataChanged(items);
}
