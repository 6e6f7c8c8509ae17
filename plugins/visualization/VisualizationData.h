// Turns the histogram and line data of the selected camera's acquisition messages into one
// step-shaped path per channel, and sends the camera the requests to collect them.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPainterPath>
#include <QPen>

namespace liblumeyard {
class CameraProxy;
}

class VisualizationData : public QObject {
    Q_OBJECT
public:
    struct PathItem {
        QPainterPath path;
        QPen pen;
    };
    struct LineProfile {
        QList<PathItem> items;
        int valueCount = 0;
    };
    struct VisualizationItems {
        LineProfile horizontal;
        LineProfile vertical;
        QList<PathItem> histogram;
    };

    explicit VisualizationData(QObject* parent = nullptr);

    void setCamera(liblumeyard::CameraProxy* camera);
    void requestHistogram(bool on);
    void requestLineProfile(bool on, bool horizontal);

    // The paths of one "horizontalLineData"/"verticalLineData" or "histogramData" object.
    static LineProfile lineProfileFrom(const QJsonObject& data);
    // As above, with the pixel format's largest value given.
    static LineProfile lineProfileFrom(const QJsonObject& data, double maximum);
    static QList<PathItem> histogramFrom(const QJsonObject& data);
    static QPen channelPen(int pixelFormat, int channel);

signals:
    void visualizationDataChanged(VisualizationData::VisualizationItems visualizationData);

private slots:
    void onDataChanged(QJsonObject json);

private:
    void send(const QString& request, bool on);

    liblumeyard::CameraProxy* camera_ = nullptr;
};

Q_DECLARE_METATYPE(VisualizationData::VisualizationItems)
